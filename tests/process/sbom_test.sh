#!/usr/bin/env bash
# A package's bill of materials (SPDX 2.3 JSON) against what the package really holds.
#   windows SBOM MAP...  every static library (lib*.a) that gave members to a Windows program, as
#                        the linker's map MAP names them, is a package of the SBOM: the project's own
#                        libraries the product, a library of a Debian package (dpkg -S) the SBOM
#                        package of its Debian source package at the installed version, a library
#                        that scripts/windows-deps.sh built the SBOM package of its source.
#   deb SBOM DEB         every package of the .deb's Depends line is a package of the SBOM.
# Both check the document's form: SPDX 2.3, the product at the package's version, a version, a
# licence and an origin for every package, and a creation time and namespace that do not come from
# the clock or chance.
# Usage: sbom_test.sh windows SBOM VERSION MAP... | sbom_test.sh deb SBOM DEB
set -uo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../lib.sh"
mode=$1 sbom=$2
shift 2
command -v jq >/dev/null || { echo "jq is missing: run bash scripts/install-deps.sh package" >&2; exit 1; }

# purl NAME VERSION [ARCH]: a Debian package's URL as the SBOM writes it (a version's + encoded).
purl() { printf 'pkg:deb/debian/%s@%s?arch=%s' "$1" "${2//+/%2B}" "${3:-source}"; }
# The SBOM's package URLs, one a line.
sbom_purls() { jq -r '.packages[].externalRefs[]? | select(.referenceType == "purl") | .referenceLocator' "$sbom"; }

is_spdx_of_product() { # is_spdx_of_product VERSION
    local version=$1 problems
    jq -e . "$sbom" >/dev/null || { echo "  not JSON"; return 1; }
    problems=$(jq -r --arg version "$version" '. as $root |
        (if .spdxVersion != "SPDX-2.3" then "spdxVersion is \(.spdxVersion)" else empty end),
        (if .dataLicense != "CC0-1.0" then "dataLicense is \(.dataLicense)" else empty end),
        (if (.creationInfo.created | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$") | not)
         then "creation time \(.creationInfo.created)" else empty end),
        (if ([.packages[] | select(.name == "norvalent-file-decoder" and .versionInfo == $version)] | length) != 1
         then "no product norvalent-file-decoder \($version)" else empty end),
        (.packages[] | select((.versionInfo // "") == "") | "\(.name) has no version"),
        (.packages[] | select((.licenseDeclared // "") == "") | "\(.name) has no licence"),
        (.packages[] | select(.name != "norvalent-file-decoder" and ([.externalRefs[]? | select(.referenceType == "purl")] | length) == 0)
         | "\(.name) has no package URL"),
        (.packages[] | .SPDXID as $id | select(.name != "norvalent-file-decoder")
         | select([$root.relationships[] | select(.relatedSpdxElement == $id)] | length == 0)
         | "\(.name) is related to nothing")
    ' "$sbom") || { echo "  jq failed"; return 1; }
    [ -z "$problems" ] || { echo "$problems" | sed 's/^/  /'; return 1; }
}

# The creation time is the commit's, as SOURCE_DATE_EPOCH gives it to the build, where it is set.
created_at_source_date() {
    local created expected
    created=$(jq -r .creationInfo.created "$sbom")
    expected=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)
    [ "$created" = "$expected" ] || { echo "  created $created, SOURCE_DATE_EPOCH says $expected"; return 1; }
}

case "$mode" in
windows)
    version=$1
    shift
    maps=("$@")
    check "the bill of materials is an SPDX 2.3 document of norvalent-file-decoder $version" is_spdx_of_product "$version"
    [ -z "${SOURCE_DATE_EPOCH:-}" ] || check "it was created at SOURCE_DATE_EPOCH" created_at_source_date

    # The archives that gave members: the first part of the map, "ARCHIVE(MEMBER)" at a line's start.
    archives_of() { sed -n '1,/^Discarded input sections/p' "$1" | grep -o -E '^[^ (]+\.a\(' | sed 's/($//' | LC_ALL=C sort -u; }
    every_archive_is_listed() {
        local map real owner source_name source_version missing=() expected seen=0
        local purls; purls=$(sbom_purls)
        for map in "${maps[@]}"; do
            [ -s "$map" ] || { echo "  no link map $map"; return 1; }
        done
        # Each library once, by its real path, whichever programs it went into.
        while read -r real; do
            seen=$((seen + 1))
            [ "$real" != own ] || continue  # the project's own libraries: the product
            if owner=$(dpkg -S "$real" 2>/dev/null); then
                owner=${owner%%:*}
                source_name=$(dpkg-query -W -f='${source:Package}' "$owner")
                source_version=$(dpkg-query -W -f='${source:Version}' "$owner")
                expected=$(purl "$source_name" "$source_version")
                grep -q -x -F "$expected" <<<"$purls" ||
                    { missing+=("$(basename "$real") ($owner, source $source_name $source_version)"); continue; }
            else
                # Built by scripts/windows-deps.sh from Debian's sources.
                case "$(basename "$real")" in
                libcrypto*.a | libssl*.a) source_name=openssl ;;
                libpng*.a) source_name=libpng1.6 ;;
                libwx_*.a) source_name=wxwidgets3.2 ;;
                *) missing+=("$real (no package known)"); continue ;;
                esac
                grep -q "^pkg:deb/debian/$source_name@.*?arch=source\$" <<<"$purls" ||
                    { missing+=("$(basename "$real") (source $source_name)"); continue; }
            fi
            echo "  $(basename "$real")"
        done < <(for map in "${maps[@]}"; do archives_of "$map"; done | while read -r archive; do
                     case "$archive" in
                     /*) realpath -m "$archive" ;;
                     *) echo own ;;  # relative to the build folder
                     esac
                 done | LC_ALL=C sort -u)
        [ "$seen" -gt 0 ] || { echo "  the maps name no archive"; return 1; }
        [ ${#missing[@]} -eq 0 ] || { printf '  not in the bill of materials: %s\n' "${missing[@]}"; return 1; }
    }
    check "every library linked into the programs is a package of the bill of materials" every_archive_is_listed
    ;;
deb)
    deb=$1
    check "the bill of materials is an SPDX 2.3 document of norvalent-file-decoder $(dpkg-deb --field "$deb" Version)" \
        is_spdx_of_product "$(dpkg-deb --field "$deb" Version)"
    [ -z "${SOURCE_DATE_EPOCH:-}" ] || check "it was created at SOURCE_DATE_EPOCH" created_at_source_date
    every_dependency_is_listed() {
        local depends clause name missing=() purls
        purls=$(sbom_purls)
        depends=$(dpkg-deb --field "$deb" Depends)
        [ -n "$depends" ] || { echo "  the package has no Depends line"; return 1; }
        while read -r clause; do
            name=${clause%% *}
            # The package at the version installed here, which the programs were linked against.
            grep -q -x -F "$(purl "$name" "$(dpkg-query -W -f='${Version}' "$name" | head -n 1)" \
                "$(dpkg-query -W -f='${Architecture}' "$name" | head -n 1)")" <<<"$purls" ||
                { missing+=("$clause"); continue; }
            echo "  $clause"
        done < <(sed 's/, /\n/g; s/ | /\n/g' <<<"$depends")
        [ ${#missing[@]} -eq 0 ] || { printf '  not in the bill of materials: %s\n' "${missing[@]}"; return 1; }
    }
    check "every package of the Depends line is a package of the bill of materials" every_dependency_is_listed
    ;;
*)
    echo "usage: sbom_test.sh windows SBOM VERSION MAP... | sbom_test.sh deb SBOM DEB" >&2
    exit 2
    ;;
esac
report_checks
