import { DELETE, POST, call } from "./call";
import { expect_ok_or_fixed_error as K, read_json_or_fixed_error as F, read_listing_or_fixed_error as F_list } from "./readers";
import type { FileVersionList } from "./records";
import { api_path } from "./request_forms";

export function list_versions(fileId: string): Promise<FileVersionList> {
  return call(api_path(["storage", "files", fileId, "versions"]), undefined, F_list<FileVersionList>, "Could not load version history.");
}

export function restore_version(fileId: string, versionId: string): Promise<void> {
  return call(api_path(["storage", "files", fileId, "versions", versionId, "restore"]), POST, K, "Could not restore that version.");
}

export function delete_version(fileId: string, versionId: string): Promise<void> {
  return call(api_path(["storage", "files", fileId, "versions", versionId]), DELETE, K, "Could not delete that version.");
}

// An absolute address, fetched later without the Bearer token.
export async function get_version_download_url(fileId: string, versionId: string): Promise<string> {
  const path = api_path(["storage", "files", fileId, "versions", versionId, "download-url"]);
  return (await call(path, undefined, F<{ url: string }>, "Could not prepare that version for download.")).url;
}
