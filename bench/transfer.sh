#!/usr/bin/env bash
# Transfers of one 1 GiB file against the local stand-in, ours against curl making the same
# requests, best of three alternating rounds:
#   upload:   upload_file (in the server's 8 MiB parts: create, status, sign and PUT per part,
#             complete) against curl doing create, one sign call for all parts, the part PUTs in
#             one curl process, complete;
#   one PUT:  replace_file (replace-url, one streamed PUT, replace-confirm) against curl doing the
#             same three requests;
#   download: download_file (download-url, one GET into a temporary file, rename) against curl
#             doing download-url and the GET.
# Prints the throughput ratios (ours / curl) and our peak memory while moving the file; a missed
# target fails the script.
source "$(dirname "$0")/lib.sh"

command -v curl >/dev/null || { echo "transfer benchmark: curl is not installed"; exit 1; }
build_driver
make_work_dir
size=$((1024 * 1024 * 1024))
part_size=$((8 * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/data"
mkdir "$work/parts"
split -b "$part_size" -d -a 4 "$work/data" "$work/parts/p"

start_stand_in

json_member() { [[ $1 =~ \"$2\":\"([^\"]*)\" ]] && printf '%s' "${BASH_REMATCH[1]}"; }
api_post() { curl -sf -X POST -H "$auth" -H 'Content-Type: application/json' -d "$2" "$api$1"; }
peak() { awk '/^peak_rss_kib/ { if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }' "$1"; }

ours_upload() { "$driver" upload "$api" "$work/data" 2>> "$work/ours-upload.err"; }

curl_upload() {
  local created key upload_id numbers urls i=0
  created=$(api_post /storage/multipart/create \
    "{\"folderId\":null,\"mimeType\":\"application/octet-stream\",\"name\":\"bench.bin\",\"size\":$size}")
  key=$(json_member "$created" key)
  upload_id=$(json_member "$created" uploadId)
  numbers=$(seq -s, 1 $(((size + part_size - 1) / part_size)))
  urls=$(api_post /storage/multipart/sign "{\"key\":\"$key\",\"partNumbers\":[$numbers],\"uploadId\":\"$upload_id\"}" |
    grep -o '"url":"[^"]*"' | cut -d'"' -f4)
  for part in "$work"/parts/p*; do
    i=$((i + 1))
    [ "$i" -gt 1 ] && echo next
    printf 'url = "%s"\nupload-file = "%s"\nheader = "Expect:"\noutput = "/dev/null"\nfail\nsilent\n' \
      "$(sed -n "${i}p" <<< "$urls")" "$part"
  done > "$work/parts.curlrc"
  curl -K "$work/parts.curlrc"
  json_member "$(api_post /storage/multipart/complete \
    "{\"folderId\":null,\"key\":\"$key\",\"name\":\"bench.bin\",\"uploadId\":\"$upload_id\"}")" id
  echo
}

race ours_upload -- curl_upload
[ -n "$ours" ] && [ -n "$peer" ] || { echo "transfer benchmark: an upload failed"; cat "$work/ours-upload.err"; exit 1; }
file_id=$ours
upload_ratio=$(ratio "$peer_secs" "$ours_secs")
upload_line="upload 1 GiB in parts: upload_file ${ours_secs}s, curl ${peer_secs}s, ratio $upload_ratio"

ours_put() { "$driver" replace "$api" "$file_id" "$work/data" 2>> "$work/ours-put.err"; }

curl_put() {
  local grant
  grant=$(api_post "/storage/files/$file_id/replace-url" "{\"mimeType\":\"application/octet-stream\",\"size\":$size}")
  curl -sf -X PUT -H 'Expect:' -H 'Content-Type: application/octet-stream' -T "$work/data" -o /dev/null \
    "$(json_member "$grant" url)"
  api_post "/storage/files/$file_id/replace-confirm" "{\"key\":\"$(json_member "$grant" key)\"}" > /dev/null
}

race ours_put -- curl_put
put_ratio=$(ratio "$peer_secs" "$ours_secs")
put_line="one PUT of 1 GiB: replace_file ${ours_secs}s, curl ${peer_secs}s, ratio $put_ratio"

ours_download() { "$driver" download "$api" "$file_id" "$work/ours.bin" 2>> "$work/ours-download.err"; }

curl_download() {
  curl -sf -o "$work/curl.bin" "$(json_member "$(curl -sf -H "$auth" "$api/storage/files/$file_id/download-url")" url)"
}

race ours_download -- curl_download
cmp -s "$work/data" "$work/ours.bin" || { echo "transfer benchmark: our download differs"; cat "$work/ours-download.err"; exit 1; }
cmp -s "$work/data" "$work/curl.bin" || { echo "transfer benchmark: curl's download differs"; exit 1; }
download_ratio=$(ratio "$peer_secs" "$ours_secs")
download_line="download 1 GiB: download_file ${ours_secs}s, curl ${peer_secs}s, ratio $download_ratio"

echo "throughput ratios (ours / curl, target >= 0.8):"
echo "  $upload_line"
echo "  $put_line"
echo "  $download_line"
upload_rss=$(peak "$work/ours-upload.err") put_rss=$(peak "$work/ours-put.err")
download_rss=$(peak "$work/ours-download.err")
echo "peak RSS (target < 64 MiB): upload $upload_rss MiB, one PUT $put_rss MiB, download $download_rss MiB"
check_target "upload throughput (ours / curl)" "$upload_ratio" ">=" 0.8
check_target "one PUT throughput (ours / curl)" "$put_ratio" ">=" 0.8
check_target "download throughput (ours / curl)" "$download_ratio" ">=" 0.8
check_target "upload peak RSS (MiB)" "$upload_rss" "<" 64
check_target "one PUT peak RSS (MiB)" "$put_rss" "<" 64
check_target "download peak RSS (MiB)" "$download_rss" "<" 64
end_targets
