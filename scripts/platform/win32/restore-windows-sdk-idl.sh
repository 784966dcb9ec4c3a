#!/usr/bin/env bash
# Restores the Windows SDK's C++ package (NuGet Microsoft.Windows.SDK.CPP, pinned) with `dotnet
# restore` and keeps only what the toast interface check reads: the notification and XML IDL and
# the notification header MIDL made from them. The package unpacks to 820 MB, so it is restored
# into a scratch folder that is removed again; about five seconds here. None of it is committed.
#
#   scripts/platform/win32/restore-windows-sdk-idl.sh <dir>    leaves <dir>/*.idl and <dir>/*.h
set -euo pipefail
dir=$(realpath -m "${1:?usage: restore-windows-sdk-idl.sh <dir>}")
SDK_VERSION=10.0.26100.9169
files=(windows.ui.notifications.idl windows.data.xml.dom.idl windows.ui.notifications.h)

if [ -f "$dir/version" ] && [ "$(cat "$dir/version")" = "$SDK_VERSION" ]; then
  exit 0
fi
command -v dotnet >/dev/null || { echo "restore-windows-sdk-idl: the .NET SDK (dotnet) is needed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
framework="net$(dotnet --version | cut -d. -f1).0"
cat >"$scratch/windows-sdk.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>$framework</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Windows.SDK.CPP" Version="[$SDK_VERSION]" />
  </ItemGroup>
</Project>
PROJ
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  MSBUILDDISABLENODEREUSE=1 DOTNET_CLI_USE_MSBUILD_SERVER=0 NUGET_PACKAGES="$scratch/packages" \
  dotnet restore "$scratch/windows-sdk.csproj" --nologo -v quiet --disable-build-servers
winrt="$scratch/packages/microsoft.windows.sdk.cpp/$SDK_VERSION/c/Include/${SDK_VERSION%.*}.0/winrt"
mkdir -p "$dir"
for f in "${files[@]}"; do
  cp "$winrt/$f" "$dir/"
done
echo "$SDK_VERSION" >"$dir/version"
