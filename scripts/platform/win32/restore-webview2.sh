#!/usr/bin/env bash
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, pinned) into a folder of the
# build tree with `dotnet restore`: a throw-away project that only references the package, and a
# NuGet cache of its own. Its native headers and loader DLL are what the Windows build uses; none
# of it is committed. A folder that already holds this version is left as it is.
#
#   scripts/platform/win32/restore-webview2.sh <dir> <version>
#       prints nothing but errors when the SDK is there
# The version comes from the build (MIREL_WEBVIEW2_VERSION in src/platform/win32/CMakeLists.txt).
set -euo pipefail
dir=$(realpath -m "${1:?usage: restore-webview2.sh <dir> <version>}")
WEBVIEW2_VERSION=${2:?usage: restore-webview2.sh <dir> <version>}

sdk="$dir/packages/microsoft.web.webview2/$WEBVIEW2_VERSION"
if [ -f "$sdk/build/native/include/WebView2.h" ] && [ -f "$sdk/build/native/x64/WebView2Loader.dll" ]; then
  exit 0
fi
command -v dotnet >/dev/null || { echo "restore-webview2: the .NET SDK (dotnet) is needed" >&2; exit 1; }

mkdir -p "$dir/restore"
framework="net$(dotnet --version | cut -d. -f1).0"
cat >"$dir/restore/webview2-sdk.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$WEBVIEW2_VERSION]" />
  </ItemGroup>
</Project>
PROJ
echo "restoring Microsoft.Web.WebView2 $WEBVIEW2_VERSION"
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  NUGET_PACKAGES="$dir/packages" dotnet restore "$dir/restore/webview2-sdk.csproj" --nologo -v quiet
test -f "$sdk/build/native/include/WebView2.h"
