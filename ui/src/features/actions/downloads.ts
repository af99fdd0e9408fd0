// The four kinds of download, through the host's save dialog and transfer commands.
import type { DriveFile, DriveFolder, FileVersion } from "../../lib/api/records";
import { get_version_download_url } from "../../lib/api/versions";
import { dialog_save, download_authed_to, download_to } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import { get_token } from "../../lib/rest/token_store";
import { save_name, shown_name } from "../../lib/ui/item_name";
import type { OnNotice } from "../../lib/ui/notice";

const BUILD_FAILED = "Could not build the download.";

function folder_path(folder: DriveFolder): string {
  return `/storage/folders/${encodeURIComponent(folder.id)}/download`;
}

// A save dialog the host could not show counts as cancelled: nothing was written.
function ask_path(name: string): Promise<string | null> {
  return dialog_save({ defaultPath: save_name(name) }).catch(() => null);
}

// Not awaited: the transfer reports through its progress events, failures included.
// A file of any page: a list's row or a photo.
export async function download_file(file: Pick<DriveFile, "id" | "name"> & { size?: number }): Promise<void> {
  const path = await ask_path(file.name);
  const token = get_token();
  if (path === null || !token) return;
  download_to(token, file.id, path, file.size).catch(() => undefined);
}

export async function download_folder(folder: DriveFolder, notice: OnNotice): Promise<void> {
  const zip = `${folder.name}.zip`;
  const path = await ask_path(zip);
  const token = get_token();
  if (path === null || !token) return;
  notice(`Preparing “${shown_name(zip)}”…`);
  try {
    await download_authed_to(token, folder_path(folder), "GET", null, path);
    notice(`Saved “${shown_name(zip)}”.`);
  } catch (failure) {
    notice(error_text(failure, BUILD_FAILED));
  }
}

export async function download_selection(files: DriveFile[], folders: DriveFolder[], notice: OnNotice): Promise<void> {
  const token = get_token();
  if (!token) return;
  const single = files.length === 1 && folders.length === 0;
  const first = await ask_path(single ? files[0]!.name : "Lumenhold files.zip");
  if (first === null) return;
  if (single) {
    download_to(token, files[0]!.id, first, files[0]!.size).catch(() => undefined);
    return;
  }
  notice("Preparing your download…");
  try {
    for (const folder of folders) {
      const path = await ask_path(`${folder.name}.zip`);
      if (path !== null) await download_authed_to(token, folder_path(folder), "GET", null, path);
    }
    if (files.length > 0) {
      const body = JSON.stringify({ ids: files.map((f) => f.id) });
      await download_authed_to(token, "/storage/files/download-zip", "POST", body, first);
    }
    notice("Download saved.");
  } catch (failure) {
    notice(error_text(failure, BUILD_FAILED));
  }
}

export async function download_version(fileId: string, version: FileVersion, notice: OnNotice): Promise<void> {
  const token = get_token();
  if (!token) return;
  const path = await ask_path(version.name);
  if (path === null) return;
  try {
    const url = await get_version_download_url(fileId, version.id);
    await download_authed_to(token, url, "GET", null, path, version.size);
    notice(`Saved “${shown_name(version.name)}”.`);
  } catch (failure) {
    notice(error_text(failure, "Could not download that version."));
  }
}
