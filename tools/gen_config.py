#!/usr/bin/env python3
"""The one reader of config/: validates it and writes what the build needs from it.

At configure time (--cmake) it writes a CMake include with the deployment values for the build and
packaging, and the values substituted into page scripts. At build time (--out-dir) it writes the
C++ source of the configuration record and the permission tables. Nothing here is read at run time:
the program carries the values as constants.
"""
import argparse
import datetime
import email.utils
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


# Every key config.json must name, group by group; a missing or misspelt key is refused, so a typo
# cannot silently leave a setting at a default.
WINDOW_KEYS = {
    "label", "create", "url", "title", "width", "height", "minWidth", "minHeight", "maxWidth",
    "maxHeight", "x", "y", "center", "incognito", "devtools", "dragDropEnabled", "resizable",
    "maximizable", "minimizable", "closable", "focus", "focusable", "visible", "decorations",
    "shadow", "allowLinkPreview", "generalAutofillEnabled", "fullscreen", "transparent",
    "maximized", "alwaysOnBottom", "alwaysOnTop", "visibleOnAllWorkspaces", "contentProtected",
    "skipTaskbar", "hiddenTitle", "acceptFirstMouse", "zoomHotkeysEnabled",
    "browserExtensionsEnabled", "useHttpsScheme", "javascriptDisabled",
    "disableInputAccessoryView", "userAgent", "preventOverflow", "windowClassname", "theme",
    "trafficLightPosition", "tabbingIdentifier", "additionalBrowserArgs", "windowEffects",
    "parent", "proxyUrl", "backgroundColor", "backgroundThrottling", "dataDirectory",
    "dataStoreIdentifier", "activityName", "createdByActivityName", "requestedBySceneIdentifier",
    "titleBarStyle", "scrollBarStyle"}
CONFIG_KEYS = {
    "": {"identity", "app", "build", "bundle", "plugins", "package", "company", "releaseDate"},
    "identity": {"productName", "version", "identifier", "mainBinaryName", "schema"},
    "app": {"windows", "security", "trayIcon", "macOSPrivateApi", "withGlobalApi", "enableGTKAppId"},
    "app.security": {"csp", "devCsp", "freezePrototype", "dangerousDisableAssetCspModification",
                     "assetProtocol", "pattern", "capabilities", "headers"},
    "app.security.assetProtocol": {"enable", "scope"},
    "build": {"appOrigin", "idpHostSuffix", "devUrl", "beforeDevCommand", "beforeBuildCommand",
              "features", "additionalWatchFolders", "removeUnusedCommands"},
    "bundle": {"icon", "windows"},
    "bundle.windows": {"webviewInstallMode"},
    "package": {"name", "version", "authors", "description", "packageName"},
}

# Semantic Versioning 2.0.0: numeric parts without leading zeros, optional pre-release and build.
SEMVER = re.compile(
    r"(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)"
    r"(?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?"
    r"(?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?")

# Names that land unquoted in Exec=, file names and the package name.
PLAIN_NAME = re.compile(r"[a-z][a-z0-9.+-]*")


def check_keys(value, group):
    where = group or "the top level"
    if not isinstance(value, dict):
        fail(f"{where} must be an object")
    expected = CONFIG_KEYS[group] if group != "window" else WINDOW_KEYS
    unknown, missing = set(value) - expected, expected - set(value)
    if unknown:
        fail(f"{where}: unknown keys {sorted(unknown)}")
    if missing:
        fail(f"{where}: missing keys {sorted(missing)}")


def load_config(path):
    cfg = json.loads(path.read_text())
    for group in CONFIG_KEYS:
        node = cfg
        for part in filter(None, group.split(".")):
            node = node[part]
        check_keys(node, group)
    windows = cfg["app"]["windows"]
    if not isinstance(windows, list) or len(windows) != 1:
        fail("app.windows must hold exactly one window record, the main window")
    for w in windows:
        check_keys(w, "window")
        if not isinstance(w["label"], str) or not re.fullmatch(r"[a-zA-Z0-9_-]+", w["label"]):
            fail(f"window label must be letters, digits, '-' or '_', got {w['label']!r}")
        if not isinstance(w["title"], str):
            fail("window title missing")

    ident, pkg = cfg["identity"], cfg["package"]
    version = SEMVER.fullmatch(ident["version"] if isinstance(ident["version"], str) else "")
    if not version:
        fail(f"identity.version {ident['version']!r} is not a semantic version")
    if version.group(4) or version.group(5):
        fail("identity.version must be MAJOR.MINOR.PATCH: the executable's version block has no "
             "room for pre-release or build parts")
    if pkg["version"] != ident["version"]:
        fail("package version and identity version differ")
    if ident["mainBinaryName"] is not None:
        fail("identity.mainBinaryName is set; the executable is named after the product")
    for name, value in (("identity.productName", ident["productName"]),
                        ("identity.identifier", ident["identifier"]),
                        ("package.name", pkg["name"]), ("company", cfg["company"])):
        if not isinstance(value, str) or not PLAIN_NAME.fullmatch(value):
            fail(f"{name} {value!r} must be lower-case letters, digits, '.', '+' or '-'")
    segments = ident["identifier"].split(".")
    if len(segments) < 3 or not all(segments) or segments[1] != cfg["company"]:
        fail(f"company {cfg['company']!r} is not the second segment of {ident['identifier']!r}")
    try:
        datetime.date.fromisoformat(cfg["releaseDate"])
    except (TypeError, ValueError):
        fail(f"releaseDate {cfg['releaseDate']!r} is not a date written YYYY-MM-DD")

    dev = urllib.parse.urlsplit(cfg["build"]["devUrl"])
    if dev.scheme not in ("http", "https") or not dev.hostname:
        fail(f"build.devUrl must be an http(s) URL, got {cfg['build']['devUrl']!r}")
    links = cfg["plugins"].get("deep-link", {}).get("desktop", {}).get("schemes", [])
    if not links or not all(isinstance(s, str) and PLAIN_NAME.fullmatch(s) for s in links):
        fail("plugins.deep-link.desktop.schemes must list lower-case scheme names")
    return cfg, version


def canonical_settings(cfg, version, origin):
    """Every value the record carries, as one JSON document; the typed members are cut from it."""
    build = {k: v for k, v in cfg["build"].items() if k not in ("appOrigin", "idpHostSuffix")}
    build["frontendDist"] = origin + "/"
    major, minor, patch = (int(version.group(i)) for i in (1, 2, 3))
    package = dict(cfg["package"], version={"major": major, "minor": minor, "patch": patch,
                                            "preRelease": None, "build": None})
    settings = {
        "identity": cfg["identity"], "app": cfg["app"], "build": build, "bundle": cfg["bundle"],
        "plugins": cfg["plugins"], "package": package, "appIcon": None,
        "assets": {"files": {}, "cspHashes": {}, "globalHashes": []}, "globalScripts": [],
    }
    return json.dumps(settings, sort_keys=True, separators=(",", ":"))


def cmake_str(text):
    return '"' + str(text).replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def write_cmake(path, cfg, version):
    ident, pkg = cfg["identity"], cfg["package"]
    segments = ident["identifier"].split(".")
    values = {
        "APP_ORIGIN": cfg["build"]["appOrigin"],
        "IDP_HOST_SUFFIX": cfg["build"]["idpHostSuffix"],
        "PRODUCT_NAME": ident["productName"],
        # No main executable name is configured, so the executable, and with it the window's
        # class, is named after the product.
        "EXECUTABLE": ident["productName"],
        "IDENTIFIER": ident["identifier"],
        "VERSION": ident["version"],
        "VERSION_MAJOR": version.group(1),
        "VERSION_MINOR": version.group(2),
        "VERSION_PATCH": version.group(3),
        "COMPANY": cfg["company"],
        "DEVELOPER_ID": ".".join(segments[:2]),
        "DESCRIPTION": pkg["description"],
        "AUTHORS": pkg["authors"],
        "PACKAGE_NAME": pkg["name"],
        "SCHEME": cfg["plugins"]["deep-link"]["desktop"]["schemes"][0],
        "RELEASE_DATE": cfg["releaseDate"],
        # The Debian changelog's form of the same day (noon UTC).
        "RELEASE_DATE_RFC2822": email.utils.format_datetime(datetime.datetime.combine(
            datetime.date.fromisoformat(cfg["releaseDate"]), datetime.time(12),
            datetime.timezone.utc)),
        "MAIN_WINDOW_LABEL": cfg["app"]["windows"][0]["label"],
        # Page scripts take these as JavaScript literals.
        "JS_PRODUCT_NAME": json.dumps(ident["productName"]),
        "JS_MAIN_WINDOW_LABEL": json.dumps(cfg["app"]["windows"][0]["label"]),
    }
    lines = ["# Generated by tools/gen_config.py from config/config.json; do not edit."]
    lines += [f"set(MIREL_CONFIG_{k} {cmake_str(v)})" for k, v in values.items()]
    path.parent.mkdir(parents=True, exist_ok=True)
    text = "\n".join(lines) + "\n"
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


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


def theme_cpp(value):
    themes = {None: "system", "light": "light", "dark": "dark"}
    if value not in themes:
        fail(f"window key theme must be null, \"light\" or \"dark\", got {value!r}")
    return "toolkit::window_theme::" + themes[value]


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
    w.devtools = {"std::nullopt" if w['devtools'] is None else ("true" if w['devtools'] else "false")};
    w.resizable = {b('resizable')};
    w.closable = {b('closable')};
    w.maximizable = {b('maximizable')};
    w.minimizable = {b('minimizable')};
    w.focus = {b('focus')};
    w.visible = {b('visible')};
    w.decorations = {b('decorations')};
    w.fullscreen = {b('fullscreen')};
    w.maximized = {b('maximized')};
    w.always_on_top = {b('alwaysOnTop')};
    w.always_on_bottom = {b('alwaysOnBottom')};
    w.skip_taskbar = {b('skipTaskbar')};
    w.javascript_disabled = {b('javascriptDisabled')};
    w.content_protected = {b('contentProtected')};
    w.drag_drop_enabled = {b('dragDropEnabled')};
    w.zoom_hotkeys_enabled = {b('zoomHotkeysEnabled')};
    w.general_autofill_enabled = {b('generalAutofillEnabled')};
    w.theme = {theme_cpp(w['theme'])};
    w.user_agent = {opt_str(w['userAgent'])};
    c.app.windows.push_back(std::move(w));
  }}
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", required=True, type=pathlib.Path)
    ap.add_argument("--cmake", type=pathlib.Path, help="write the CMake include here and stop")
    ap.add_argument("--capabilities", type=pathlib.Path)
    ap.add_argument("--catalogue", type=pathlib.Path)
    ap.add_argument("--app-origin")
    ap.add_argument("--idp-host-suffix")
    ap.add_argument("--out-dir", type=pathlib.Path)
    a = ap.parse_args()

    cfg, version = load_config(a.config)
    check_origin(cfg["build"]["appOrigin"])
    check_suffix(cfg["build"]["idpHostSuffix"])
    if a.cmake:
        write_cmake(a.cmake, cfg, version)
        return
    for name in ("capabilities", "catalogue", "app_origin", "idp_host_suffix", "out_dir"):
        if getattr(a, name) is None:
            ap.error(f"--{name.replace('_', '-')} is required without --cmake")
    check_origin(a.app_origin)
    check_suffix(a.idp_host_suffix)
    windows = cfg["app"]["windows"]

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

    ident = cfg["identity"]
    plugins = "\n".join(
        f"  c.plugins.emplace({cpp_str(k)}, nlohmann::json::parse({cpp_str(json.dumps(v))}));"
        for k, v in cfg["plugins"].items())
    settings = canonical_settings(cfg, version, a.app_origin)

    a.out_dir.mkdir(parents=True, exist_ok=True)
    (a.out_dir / "shell_constants.hpp").write_text(f"""// Generated from config/ at build time; do not edit.
#pragma once

#include <string_view>

namespace mirel::generated {{

inline constexpr std::string_view app_origin = {cpp_str(a.app_origin)};
inline constexpr std::string_view idp_host_suffix = {cpp_str(a.idp_host_suffix)};
inline constexpr std::string_view main_window_label = {cpp_str(windows[0]['label'])};
inline constexpr std::string_view identifier = {cpp_str(ident['identifier'])};
inline constexpr std::string_view product_name = {cpp_str(ident['productName'])};
// The per-user desktop entry that handles the link schemes.
inline constexpr std::string_view url_handler_desktop_id =
    {cpp_str(ident['identifier'] + '.url-handler.desktop')};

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

// Every setting as validated at build time, defaults included.
constexpr std::string_view settings = {cpp_str(settings)};

result<toolkit::configuration> build_configuration() {{
  auto front_end = url::parse({cpp_str(a.app_origin + '/')});
  if (!front_end) return make_error("the front-end address does not parse as a URL");
  toolkit::configuration c(toolkit::build_settings{{std::move(*front_end)}});
  c.identity.product_name = {cpp_str(ident['productName'])};
  c.identity.identifier = {cpp_str(ident['identifier'])};
{"".join(window_cpp(w) for w in windows)}
{plugins}
  c.default_window_icon = {{default_window_icon_size, default_window_icon_size,
                           std::span<const std::uint8_t>(default_window_icon_rgba)}};
  c.settings = settings;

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
