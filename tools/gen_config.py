#!/usr/bin/env python3
"""Validates config/ and writes the C++ source of the configuration record and the permission tables.

Nothing here is read at run time: the program carries the values as constants.
"""
import argparse
import json
import pathlib
import re
import sys
import urllib.parse


def fail(message):
    sys.exit(f"config: {message}")


def cpp_str(text):
    """A C++ string literal that holds `text` byte for byte."""
    out = ['"']
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append(f'\\{b:03o}')
    out.append('"')
    return "".join(out)


def opt_str(value):
    return "std::nullopt" if value is None else f"std::string({cpp_str(value)})"


def opt_num(value):
    return "std::nullopt" if value is None else repr(float(value))


def check_origin(origin):
    parts = urllib.parse.urlsplit(origin)
    if parts.scheme != "https" or not parts.hostname or parts.port is not None:
        fail(f"app origin must be https://<host> with no port, got {origin!r}")
    if parts.path or parts.query or parts.fragment or parts.username or "@" in origin:
        fail(f"app origin must have no path, query, fragment or user information, got {origin!r}")
    if parts.hostname != parts.hostname.lower() or not re.fullmatch(r"[a-z0-9.-]+", parts.hostname):
        fail(f"app origin host must be a lower-case ASCII domain, got {origin!r}")


def check_suffix(suffix):
    if not re.fullmatch(r"[a-z0-9.-]+", suffix) or not suffix.strip("."):
        fail(f"identity-provider host suffix must be a lower-case ASCII domain, got {suffix!r}")


def permission_name(operation):
    return operation.replace("_", "-")


def load_catalogue(path):
    services = json.loads(path.read_text())["services"]
    catalogue = {}
    for s in services:
        key = s["key"]
        if key in catalogue:
            fail(f"catalogue: duplicate key {key}")
        ops = s["operations"]
        if len(set(ops)) != len(ops):
            fail(f"catalogue: duplicate operation in {key}")
        perms = {}
        for op in ops:
            perms["allow-" + permission_name(op)] = {"allow": [op], "deny": []}
            perms["deny-" + permission_name(op)] = {"allow": [], "deny": [op]}
        for extra in s.get("scopeOnly", []):
            perms[extra["name"]] = {"allow": [], "deny": [], "scope": extra["scope"]}
        if key == "core":
            default = list(s["default"])
        else:
            for op in s["default"]:
                if op not in ops:
                    fail(f"catalogue: {key} default names unknown operation {op}")
            default = [f"{key}:allow-{permission_name(op)}" for op in s["default"]]
        catalogue[key] = {"operations": ops, "permissions": perms, "default": default}
    return catalogue


def split_identifier(identifier, catalogue):
    """'core:window:allow-x' -> ('core:window', 'allow-x'); longest known key wins."""
    best = None
    for key in catalogue:
        if identifier.startswith(key + ":") and (best is None or len(key) > len(best)):
            best = key
    if best is None:
        fail(f"unknown permission {identifier!r}")
    return best, identifier[len(best) + 1:]


def expand(identifier, catalogue, seen=()):
    """A permission identifier -> list of (service key, permission record)."""
    if identifier in seen:
        fail(f"permission set cycle through {identifier}")
    key, name = split_identifier(identifier, catalogue)
    entry = catalogue[key]
    if name == "default":
        out = []
        for member in entry["default"]:
            out += expand(member, catalogue, seen + (identifier,))
        return out
    if name not in entry["permissions"]:
        fail(f"unknown permission {identifier!r}")
    return [(key, entry["permissions"][name])]


CAPABILITY_KEYS = {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"}


def check_capability(cap, path):
    """A capability record names its fields exactly; a misspelt key would silently grant less."""
    where = f"capability {path.name}"
    if not isinstance(cap, dict):
        fail(f"{where}: not an object")
    unknown = set(cap) - CAPABILITY_KEYS
    if unknown:
        fail(f"{where}: unknown keys {sorted(unknown)}")
    if not isinstance(cap.get("identifier"), str) or not cap["identifier"]:
        fail(f"{where}: identifier must be a non-empty string")
    for key in ("windows", "webviews", "permissions"):
        value = cap.get(key, [])
        if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
            fail(f"{where}: {key} must be a list of non-empty strings")
    if not cap.get("windows") and not cap.get("webviews"):
        fail(f"{where}: names no window or webview, so it could never apply")
    if not isinstance(cap.get("local", False), bool):
        fail(f"{where}: local must be a boolean")
    remote = cap.get("remote", {"urls": []})
    if not isinstance(remote, dict) or set(remote) - {"urls"} or not isinstance(
            remote.get("urls", []), list) or not all(isinstance(u, str) for u in remote.get("urls", [])):
        fail(f"{where}: remote must be {{\"urls\": [<pattern>, ...]}}")


def resolve(capabilities, catalogue, origin):
    grants, denies = {}, {}
    for cap in sorted(capabilities, key=lambda c: c["identifier"]):
        remotes = [u.replace("{appOrigin}", origin) for u in cap.get("remote", {}).get("urls", [])]
        contexts = ([{"local": True}] if cap.get("local") else []) + [
            {"local": False, "remote": r} for r in remotes]
        for pid in cap["permissions"]:
            for key, perm in expand(pid, catalogue):
                service = key[len("core:"):] if key.startswith("core:") else key
                for table, ops in ((grants, perm["allow"]), (denies, perm["deny"])):
                    for op in ops:
                        row = table.setdefault(f"plugin:{service}|{op}", [])
                        for ctx in contexts:
                            row.append(dict(ctx, windows=cap.get("windows", []),
                                            webviews=cap.get("webviews", [])))
    return grants, denies


def rows_cpp(table):
    lines = []
    for identifier in sorted(table, key=lambda s: s.encode()):
        gs = []
        for g in table[identifier]:
            windows = ", ".join(cpp_str(w) for w in g["windows"])
            webviews = ", ".join(cpp_str(w) for w in g["webviews"])
            remote = cpp_str(g.get("remote", ""))
            gs.append(f"{{{'true' if g['local'] else 'false'}, {remote}, {{{windows}}}, {{{webviews}}}, std::nullopt}}")
        lines.append(f"      {{{cpp_str(identifier)}, {{{', '.join(gs)}}}}},")
    return "\n".join(lines)


def catalogue_cpp(catalogue):
    lines = []
    for key, entry in catalogue.items():
        sets = f"{{{{\"default\", {{{', '.join(cpp_str(m) for m in entry['default'])}}}}}}}"
        perms = []
        for name, p in entry["permissions"].items():
            allow = ", ".join(cpp_str(o) for o in p["allow"])
            deny = ", ".join(cpp_str(o) for o in p["deny"])
            scope = ", ".join(cpp_str(u) for u in p.get("scope", []))
            perms.append(f"{{{cpp_str(name)}, {{{allow}}}, {{{deny}}}, {{{scope}}}}}")
        lines.append(f"      {{{cpp_str(key)}, {sets}, {{{', '.join(perms)}}}}},")
    return "\n".join(lines)


def window_cpp(w):
    def b(name):
        v = w[name]
        if not isinstance(v, bool):
            fail(f"window key {name} must be a boolean")
        return "true" if v else "false"
    return f"""  {{
    toolkit::window_config w;
    w.label = {cpp_str(w['label'])};
    w.create = {b('create')};
    w.url = {cpp_str(w['url'])};
    w.title = {cpp_str(w['title'])};
    w.width = {float(w['width'])!r};
    w.height = {float(w['height'])!r};
    w.min_width = {opt_num(w['minWidth'])};
    w.min_height = {opt_num(w['minHeight'])};
    w.max_width = {opt_num(w['maxWidth'])};
    w.max_height = {opt_num(w['maxHeight'])};
    w.x = {opt_num(w['x'])};
    w.y = {opt_num(w['y'])};
    w.center = {b('center')};
    w.incognito = {b('incognito')};
    w.devtools = {"std::nullopt" if w['devtools'] is None else ("true" if w['devtools'] else "false")};
    w.resizable = {b('resizable')};
    w.maximizable = {b('maximizable')};
    w.minimizable = {b('minimizable')};
    w.closable = {b('closable')};
    w.focus = {b('focus')};
    w.visible = {b('visible')};
    w.decorations = {b('decorations')};
    w.fullscreen = {b('fullscreen')};
    w.maximized = {b('maximized')};
    w.always_on_top = {b('alwaysOnTop')};
    w.always_on_bottom = {b('alwaysOnBottom')};
    w.skip_taskbar = {b('skipTaskbar')};
    w.transparent = {b('transparent')};
    w.javascript_disabled = {b('javascriptDisabled')};
    w.zoom_hotkeys_enabled = {b('zoomHotkeysEnabled')};
    w.user_agent = {opt_str(w['userAgent'])};
    w.raw = nlohmann::json::parse({cpp_str(json.dumps(w, sort_keys=True))});
    c.app.windows.push_back(std::move(w));
  }}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True, type=pathlib.Path)
    ap.add_argument("--capabilities", required=True, type=pathlib.Path)
    ap.add_argument("--catalogue", required=True, type=pathlib.Path)
    ap.add_argument("--app-origin", required=True)
    ap.add_argument("--idp-host-suffix", required=True)
    ap.add_argument("--out-dir", required=True, type=pathlib.Path)
    a = ap.parse_args()

    cfg = json.loads(a.config.read_text())
    check_origin(a.app_origin)
    check_suffix(a.idp_host_suffix)
    if not re.fullmatch(r"\d+\.\d+\.\d+", cfg["identity"]["version"]):
        fail("identity version must be a semantic version")
    if cfg["package"]["version"] != cfg["identity"]["version"]:
        fail("package version and identity version differ")
    windows = cfg["app"]["windows"]
    if [w["label"] for w in windows].count("main") != 1:
        fail("exactly one window must be labelled main")
    for w in windows:
        if w["title"] is None:
            fail("window title missing")

    catalogue = load_catalogue(a.catalogue)
    caps = []
    for path in sorted(a.capabilities.glob("*.json")):
        cap = json.loads(path.read_text())
        check_capability(cap, path)
        caps.append(cap)
    if len({c["identifier"] for c in caps}) != len(caps):
        fail("two capability records share an identifier")
    for cap in caps:
        for pid in cap["permissions"]:
            expand(pid, catalogue)
    grants, denies = resolve(caps, catalogue, a.app_origin)

    sec = cfg["app"]["security"]
    ident = cfg["identity"]
    pkg = cfg["package"]
    plugins = "\n".join(
        f"  c.plugins.emplace({cpp_str(k)}, nlohmann::json::parse({cpp_str(json.dumps(v))}));"
        for k, v in cfg["plugins"].items())
    icons = "\n".join(f"  c.bundle.icons.push_back({cpp_str(i)});" for i in cfg["bundle"]["icon"])

    a.out_dir.mkdir(parents=True, exist_ok=True)
    (a.out_dir / "shell_constants.hpp").write_text(f"""// Generated from config/ at build time; do not edit.
#pragma once

#include <string_view>

namespace mirel::generated {{

inline constexpr std::string_view app_origin = {cpp_str(a.app_origin)};
inline constexpr std::string_view idp_host_suffix = {cpp_str(a.idp_host_suffix)};
inline constexpr std::string_view app_identifier = {cpp_str(ident['identifier'])};
inline constexpr std::string_view product_name = {cpp_str(ident['productName'])};
inline constexpr std::string_view main_window_label = "main";

}}  // namespace mirel::generated
""")
    (a.out_dir / "configuration.cpp").write_text(f"""// Generated from config/ at build time; do not edit.
#include "generated/configuration.hpp"

#include <utility>

#include "generated/default_window_icon.hpp"

namespace mirel::generated {{

std::vector<toolkit::catalogue_entry> permission_catalogue() {{
  return {{
{catalogue_cpp(catalogue)}
  }};
}}

std::vector<toolkit::grant_row_source> grant_rows() {{
  return {{
{rows_cpp(grants)}
  }};
}}

std::vector<toolkit::grant_row_source> deny_rows() {{
  return {{
{rows_cpp(denies)}
  }};
}}

result<toolkit::configuration> build_configuration() {{
  auto front_end = url::parse({cpp_str(a.app_origin + '/')});
  if (!front_end) return make_error("the front-end address does not parse as a URL");
  auto dev = url::parse({cpp_str(cfg['build']['devUrl'])});
  if (!dev) return make_error("the development server address does not parse as a URL");
  toolkit::configuration c(toolkit::build_settings{{std::move(*front_end), std::move(*dev), {{}}, false}});
  c.identity.product_name = {cpp_str(ident['productName'])};
  c.identity.version = {cpp_str(ident['version'])};
  c.identity.identifier = {cpp_str(ident['identifier'])};
  c.identity.main_binary_name = {opt_str(ident['mainBinaryName'])};
  c.identity.schema = {opt_str(ident['schema'])};

{"".join(window_cpp(w) for w in windows)}
  c.app.security.csp = {opt_str(sec['csp'])};
  c.app.security.dev_csp = {opt_str(sec['devCsp'])};
  c.app.security.freeze_prototype = {'true' if sec['freezePrototype'] else 'false'};
  c.app.security.dangerous_disable_asset_csp_modification = {'true' if sec['dangerousDisableAssetCspModification'] else 'false'};
  c.app.security.asset_protocol_enabled = {'true' if sec['assetProtocol']['enable'] else 'false'};
  c.app.security.pattern = {cpp_str(sec['pattern'])};
  c.app.tray_icon = {'false' if cfg['app']['trayIcon'] is None else 'true'};
  c.app.macos_private_api = {'true' if cfg['app']['macOSPrivateApi'] else 'false'};
  c.app.with_global_api = {'true' if cfg['app']['withGlobalApi'] else 'false'};
  c.app.enable_gtk_app_id = {'true' if cfg['app']['enableGTKAppId'] else 'false'};

  c.build.remove_unused_commands = {'true' if cfg['build']['removeUnusedCommands'] else 'false'};

{icons}
  c.bundle.webview_install_mode = {cpp_str(cfg['bundle']['windows']['webviewInstallMode'])};
{plugins}

  auto version = toolkit::semantic_version::parse({cpp_str(pkg['version'])});
  if (!version) return make_error("the version does not parse as a semantic version");
  c.package.name = {cpp_str(pkg['name'])};
  c.package.version = std::move(*version);
  c.package.authors = {cpp_str(pkg['authors'])};
  c.package.description = {cpp_str(pkg['description'])};
  c.package.package_name = {cpp_str(pkg['packageName'])};

  c.default_window_icon = {{default_window_icon_size, default_window_icon_size,
                           std::span<const std::uint8_t>(default_window_icon_rgba)}};

  auto authority = toolkit::permission_authority::build(permission_catalogue(), grant_rows(),
                                                        deny_rows(), false);
  if (!authority) return authority.err();
  c.authority = std::move(authority.value());
  return c;
}}

}}  // namespace mirel::generated
""")
    (a.out_dir / "configuration.hpp").write_text("""// Generated from config/ at build time; do not edit.
#pragma once

#include <vector>

#include "common/result.hpp"
#include "toolkit/config.hpp"

namespace mirel::generated {

// Builds the configuration record; every value is a constant of the build.
result<toolkit::configuration> build_configuration();

// The permission tables as resolved from the capability records.
std::vector<toolkit::catalogue_entry> permission_catalogue();
std::vector<toolkit::grant_row_source> grant_rows();
std::vector<toolkit::grant_row_source> deny_rows();

}  // namespace mirel::generated
""")


if __name__ == "__main__":
    main()
