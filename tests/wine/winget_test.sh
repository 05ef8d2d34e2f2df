#!/usr/bin/env bash
# The winget manifests the build wrote: one version, both packages, each named with its own
# SHA-256 and file name; the programs the zip's entry names are in the zip; the installer's entry
# names the uninstall key the installer writes.
#   winget_test.sh <winget folder> <ostrevin-...-win64.zip> <ostrevin-...-setup.exe>
set -euo pipefail
winget=$1 zip=$2 setup=$3
fail() { echo "$*"; exit 1; }
version=$(basename "$zip" | sed -n 's/^ostrevin-\(.*\)-win64\.zip$/\1/p')
folder=$winget/manifests/o/Ostrevin/Ostrevin/$version
installer=$folder/Ostrevin.Ostrevin.installer.yaml
for manifest in Ostrevin.Ostrevin Ostrevin.Ostrevin.locale.en-US Ostrevin.Ostrevin.installer; do
    [ -f "$folder/$manifest.yaml" ] || fail "No $manifest.yaml in $folder"
    grep -qx "PackageVersion: $version" "$folder/$manifest.yaml" || fail "$manifest.yaml is not of version $version"
    grep -qx "ManifestVersion: 1.6.0" "$folder/$manifest.yaml" || fail "$manifest.yaml is not of schema 1.6"
done

# Each entry as "type url sha256", in the manifest's order.
entries=$(awk '/^- Architecture:/ { if (t) print t, u, h; t = u = h = "" }
               /^  InstallerType:/ { t = $2 } /^  InstallerUrl:/ { u = $2 } /^  InstallerSha256:/ { h = $2 }
               END { if (t) print t, u, h }' "$installer")
expected="zip $(basename "$zip") $(sha256sum "$zip" | cut -d' ' -f1)
nullsoft $(basename "$setup") $(sha256sum "$setup" | cut -d' ' -f1)"
actual=$(while read -r type url hash; do echo "$type ${url##*/} ${hash,,}"; done <<< "$entries")
[ "$actual" = "$expected" ] || fail "The installers named: $actual
The packages: $expected"

names=$(grep '^  - RelativeFilePath:' "$installer" | sed 's/^  - RelativeFilePath: //; s|\\|/|g')
[ "$(echo "$names" | sed 's|.*/||' | LC_ALL=C sort | tr '\n' ' ')" = "ostrevin.com ostrevin.exe " ] ||
    fail "The zip's programs named: $names"
listing=$(unzip -Z1 "$zip")
while read -r name; do
    grep -qxF "$name" <<< "$listing" || fail "Not in the zip: $name"
done <<< "$names"
grep -qx "  ProductCode: Ostrevin" "$installer" || fail "The installer's entry names another uninstall key"
echo "The manifests name: $actual"
