#!/usr/bin/env bash
# The container image of quillfen-serve as an OCI archive, from Debian's archive (no registry,
# no base image): mmdebstrap makes Debian 12 minbase with the quillfen-server package and its
# dependencies, umoci puts that root file system in an OCI layout and writes the config.
#
#   tools/build-image.sh DEB_DIR OUT_DIR VERSION
#
# DEB_DIR holds quillfen-server_VERSION_*.deb (make deb); OUT_DIR gets quillfen-serve.oci.tar,
# tagged quillfen-serve:VERSION, and rootfs-contents.txt (the largest folders, for the size).
# SOURCE_DATE_EPOCH (default: the changelog's date) sets every time stamp, so the same package
# and the same versions from the archive give the same bytes. MIRROR overrides the archive.
set -euo pipefail

deb_dir=$1 out_dir=$2 version=$3
here=$(cd "$(dirname "$0")/.." && pwd)
mirror=${MIRROR:-http://deb.debian.org/debian}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$here/debian/changelog" -S Timestamp)}
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)

shopt -s nullglob
debs=("$deb_dir"/quillfen-server_"$version"_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "build-image: no single quillfen-server_${version}_*.deb in $deb_dir (make deb)" >&2; exit 1; }
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
for tool in mmdebstrap umoci; do
  command -v "$tool" >/dev/null || { echo "build-image: $tool is missing (tools/install-deps.sh image)" >&2; exit 1; }
done

mkdir -p "$out_dir"
work=$(mktemp -d "$out_dir/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# What the server never reads leaves the root file system: documentation (but each package's
# copyright), man pages, locales, and the GL drivers with the LLVM they need (the offscreen
# platform draws into memory and loads no driver). Qt's Gui library depends on the GL
# packages, so they are installed, then those files removed. (dpkg's path-exclude would be
# the tidy way, but mmdebstrap's required phase then fails to unpack passwd and apt.)
slim='cd "$1" && find usr/share/doc -mindepth 1 ! -name copyright ! -type d -delete &&
  find usr/share/doc -mindepth 1 -type d -empty -delete &&
  rm -rf usr/share/man/* usr/share/info/* usr/share/locale/* usr/share/lintian usr/share/bug \
    usr/share/doc-base usr/share/X11/locale usr/share/X11/xkb usr/lib/x86_64-linux-gnu/dri \
    usr/lib/x86_64-linux-gnu/libLLVM-*.so* usr/lib/x86_64-linux-gnu/libz3.so* usr/share/vulkan usr/lib/x86_64-linux-gnu/libvulkan_* \
    var/log/apt'

# The package and its dependencies, and of what it recommends the colour emoji font: chats are
# full of emoji, and without it each is a box. apt, its keys and adduser are not needed to run
# the service: a new image is built, not upgraded in place; dpkg stays (it is Essential), so the
# package list can be read. Nor is usrmerge, which apt takes for init-system-helpers' "usrmerge
# | usr-is-merged" on a root that mmdebstrap merged already, with the Perl it runs in (46 MB):
# usr-is-merged stands in for it.
mmdebstrap --variant=minbase --skip=output/dev --include=usr-is-merged \
  --customize-hook="upload '$deb' /tmp/quillfen-server.deb" \
  --customize-hook='chroot "$1" apt-get install -y -q --no-install-recommends /tmp/quillfen-server.deb fonts-noto-color-emoji' \
  --customize-hook='rm -f "$1/tmp/quillfen-server.deb"' \
  --customize-hook='chroot "$1" dpkg --purge apt libapt-pkg6.0 debian-archive-keyring gpgv adduser \
    usrmerge libfile-find-rule-perl libnumber-compare-perl libtext-glob-perl perl libperl5.36 perl-modules-5.36' \
  --customize-hook='rm -rf "$1"/var/lib/apt "$1"/var/cache/apt "$1"/var/cache/debconf/*-old "$1"/var/lib/dpkg/*-old' \
  --customize-hook="$slim" \
  --customize-hook='du -x -k -d 4 "$1" | sort -rn | head -40 | sed "s|$1||" > "$1/tmp/rootfs-contents.txt"' \
  --customize-hook="download /tmp/rootfs-contents.txt '$work/rootfs-contents.txt'" \
  --customize-hook='rm -f "$1/tmp/rootfs-contents.txt"' \
  bookworm "$work/rootfs.tar" "$mirror"

# One layer, the whole root file system, and a config a runtime reads.
layout=$work/layout
umoci init --layout "$layout"
umoci new --image "$layout:$version"
umoci raw add-layer --image "$layout:$version" --history.created "$created" \
  --history.created_by "mmdebstrap --variant=minbase bookworm + quillfen-server $version" \
  "$work/rootfs.tar"
revision=$(git -C "$here" rev-parse HEAD 2>/dev/null || echo unknown)
umoci config --image "$layout:$version" --created "$created" --history.created "$created" \
  --history.created_by "quillfen-serve config" \
  --author "Tamsel <tamsel@users.noreply.github.com>" \
  --config.entrypoint /usr/bin/quillfen-serve \
  --config.cmd --listen --config.cmd 0.0.0.0:8080 \
  --config.user 65534:65534 \
  --config.workingdir / \
  --config.exposedports 8080/tcp \
  --config.stopsignal SIGTERM \
  --config.env PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  --config.env QT_QPA_PLATFORM=offscreen \
  --config.env HOME=/tmp \
  --config.label org.opencontainers.image.title=quillfen-serve \
  --config.label "org.opencontainers.image.description=Joke pictures of a search engine's result page, over HTTP" \
  --config.label "org.opencontainers.image.version=$version" \
  --config.label "org.opencontainers.image.created=$created" \
  --config.label "org.opencontainers.image.revision=$revision" \
  --config.label org.opencontainers.image.licenses=MIT \
  --config.label org.opencontainers.image.source=https://github.com/quillfen/quillfen \
  --config.label org.opencontainers.image.url=https://github.com/quillfen/quillfen \
  --config.label "org.opencontainers.image.authors=Tamsel <tamsel@users.noreply.github.com>" \
  --config.label "org.opencontainers.image.base.name=debian:bookworm (mmdebstrap minbase)"
umoci gc --layout "$layout"

# podman load names the image after the index's ref.name: the full name, not umoci's bare tag.
python3 - "$layout/index.json" "localhost/quillfen-serve:$version" <<'EOF'
import json, sys
path, name = sys.argv[1], sys.argv[2]
index = json.load(open(path))
for manifest in index["manifests"]:
    manifest.setdefault("annotations", {})["org.opencontainers.image.ref.name"] = name
json.dump(index, open(path, "w"), separators=(",", ":"), sort_keys=True)
EOF

tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --mode=a+rX,u+w \
  --format=ustar -C "$layout" -cf "$work/quillfen-serve.oci.tar" oci-layout index.json blobs
mv "$work/quillfen-serve.oci.tar" "$out_dir/quillfen-serve.oci.tar"
mv "$work/rootfs-contents.txt" "$out_dir/rootfs-contents.txt"
echo "build-image: $out_dir/quillfen-serve.oci.tar ($(du -m "$out_dir/quillfen-serve.oci.tar" | cut -f1) MB)," \
  "quillfen-serve:$version, sha256 $(sha256sum "$out_dir/quillfen-serve.oci.tar" | cut -c1-16)…"
