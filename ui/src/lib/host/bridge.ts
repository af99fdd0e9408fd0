// One wrapper per host command the interface invokes. Argument keys are the host's, exactly;
// a wrapper handles a rejection itself only where the caller has nothing better to do with it.
import { invoke, windowLabel } from "../shell";
import { report_if_lost } from "./lost_transfers";
import type { BackupSource, FpStatus, LocalFile, LocalStamp, PlacedDownload } from "./records";

const LEGACY_TOKEN_KEY = "lh:token";
const ignore = (): void => undefined;

export function config_get(): Promise<string> {
  return invoke<string>("config_get");
}

export function config_set(data: string): Promise<void> {
  return invoke<null>("config_set", { data }).then(ignore, ignore);
}

export function token_get(): Promise<string | null> {
  return invoke<string | null>("token_get").then(
    (token) => token ?? null,
    () => null,
  );
}

// Once the credential store holds the token, a plain copy left by an older build goes. A refused
// write leaves the token in memory only: it is never written to local storage instead. Answers
// whether the store kept it.
export function token_set(token: string): Promise<boolean> {
  return invoke<null>("token_set", { token }).then(
    () => {
      try {
        localStorage.removeItem(LEGACY_TOKEN_KEY);
      } catch {
        // nothing stored, nothing to remove
      }
      return true;
    },
    () => false,
  );
}

export function token_clear(): Promise<void> {
  return invoke<null>("token_clear").then(ignore, ignore);
}

// A folder that cannot be checked is kept: forgetting it would drop the sync state.
export function path_exists(path: string): Promise<boolean> {
  return invoke<boolean>("path_exists", { path }).catch(() => true);
}

export function existing_sync_dir(): Promise<string | null> {
  return invoke<string | null>("existing_sync_dir").then(
    (path) => path ?? null,
    () => null,
  );
}

// With an account, that account's own folder beside the plain one (for when the plain one holds
// another account's files).
export function default_sync_dir(account?: string): Promise<string> {
  return account === undefined ? invoke<string>("default_sync_dir") : invoke<string>("default_sync_dir", { account });
}

// The drive's availability cannot change while the page lives, so it is asked once.
let vdrive_answer: Promise<boolean> | undefined;
export function vdrive_available(): Promise<boolean> {
  vdrive_answer ??= invoke<boolean>("vdrive_available").catch(() => false);
  return vdrive_answer;
}

export function free_drive_letters(): Promise<string[]> {
  return invoke<string[]>("free_drive_letters");
}

export function unmount_drive(letter: string): Promise<void> {
  return invoke<null>("unmount_drive", { letter }).then(ignore, ignore);
}

export function open_url(url: string): Promise<void> {
  return invoke<null>("open_url", { url }).then(ignore);
}

export function open_path(path: string): Promise<void> {
  return invoke<null>("open_path", { path }).then(ignore);
}

// Shows the item selected in the file manager (or its folder opened where it cannot select).
export function reveal(path: string): Promise<void> {
  return invoke<null>("reveal", { path }).then(ignore);
}

// With a stamp, only a file that still has it goes: false when it changed since and stays.
export function trash_local(path: string, expected?: LocalStamp): Promise<boolean> {
  return invoke<boolean>("trash_local", { path, expected: expected ?? null });
}

export function scan_dir(path: string): Promise<LocalFile[]> {
  return invoke<LocalFile[]>("scan_dir", { path });
}

export function scan_documents(): Promise<string[]> {
  return invoke<string[]>("scan_documents");
}

export function app_build(): Promise<string> {
  return invoke<string>("app_build");
}

export function start_auth_loopback(): Promise<number> {
  return invoke<number>("start_auth_loopback");
}

export function send_telemetry_ping(): Promise<void> {
  return invoke<null>("send_telemetry_ping").then(ignore, ignore);
}

interface HostFpStatus {
  registered: boolean;
  user_enabled: boolean;
  disconnected: boolean;
  supported: boolean;
}

const NO_FP_STATUS: FpStatus = { registered: false, userEnabled: false, disconnected: false, supported: false };

// A host without the feature may answer nothing at all: that is "no status", like a refusal.
export function fp_status(): Promise<FpStatus> {
  return invoke<HostFpStatus | null>("fp_status").then(
    (status) =>
      status === null || typeof status !== "object"
        ? { ...NO_FP_STATUS }
        : {
            registered: status.registered === true,
            userEnabled: status.user_enabled === true,
            disconnected: status.disconnected === true,
            supported: status.supported === true,
          },
    () => ({ ...NO_FP_STATUS }),
  );
}

// Without a known quota the two keys are left out, so the drive reports no size of its own.
export function mount_vfs(token: string, letter: string, totalBytes?: number, usedBytes?: number): Promise<void> {
  const args: Record<string, unknown> = { token, letter };
  if (totalBytes !== undefined) args.totalBytes = totalBytes;
  if (usedBytes !== undefined) args.usedBytes = usedBytes;
  return invoke<null>("mount_vfs", args).then(ignore);
}

export function unmount_vfs(): Promise<void> {
  return invoke<null>("unmount_vfs").then(ignore, ignore);
}

export function unmount_vdrive(): Promise<void> {
  return invoke<null>("unmount_vdrive").then(ignore, ignore);
}

export function vfs_cache_size(): Promise<number> {
  return invoke<number>("vfs_cache_size");
}

export function vfs_free_space(): Promise<number> {
  return invoke<number>("vfs_free_space");
}

export function vfs_list_pins(): Promise<string[]> {
  return invoke<string[]>("vfs_list_pins");
}

export function vfs_pin(token: string, fileId: string): Promise<void> {
  return invoke<null>("vfs_pin", { token, fileId }).then(ignore);
}

export function vfs_unpin(fileId: string): Promise<void> {
  return invoke<null>("vfs_unpin", { fileId }).then(ignore);
}

// No folder means the Drive's top level, which the host reads from an explicit null.
export function upload_paths(token: string, paths: string[], folderId?: string | null): Promise<void> {
  return invoke<null>("upload_paths", { token, paths, folderId: folderId ?? null }).then(ignore);
}

// A size the host holds a download to; none where it is not known.
function sized(size: number | undefined): { size?: number } {
  return size === undefined ? {} : { size };
}

// With the size the listing gives, the host stops a download whose bytes go past it.
export function download_to(token: string, fileId: string, destPath: string, size?: number): Promise<void> {
  return invoke<null>("download_to", { token, fileId, destPath, ...sized(size) }).then(ignore);
}

// The host writes only below root, never through a link inside it, and replaces only the file
// expected there (null: none); anything else stays, and the bytes land beside it as a cloud copy.
// With a version id the bytes are that earlier version of the file. With the size the service gave
// for them, the host stops a download whose bytes go past it.
export function download_sync(
  token: string,
  fileId: string,
  destPath: string,
  root: string,
  expected: LocalStamp | null,
  size?: number,
  versionId?: string,
): Promise<PlacedDownload> {
  const args = { token, fileId, destPath, root, expected, ...sized(size), ...(versionId === undefined ? {} : { versionId }) };
  return report_if_lost(`dn:${fileId}`, invoke<PlacedDownload>("download_sync", args));
}

// true when the folder was empty and is gone, false when it holds something or is not there.
export function remove_empty_folder(path: string, root: string): Promise<boolean> {
  return invoke<boolean>("remove_empty_folder", { path, root });
}

// Renames a folder of the sync folder root for one renamed or moved in the cloud: true when moved,
// false when something is at `to` already or `from` is no folder there; rejects for a link on the
// way, `to` inside `from`, or a path outside root.
export function move_sync_folder(root: string, from: string, to: string): Promise<boolean> {
  return invoke<boolean>("move_sync_folder", { root, from, to });
}

// Whether two plain files hold the same bytes; rejects for a link or a file that cannot be read.
export function same_content(path: string, otherPath: string): Promise<boolean> {
  return invoke<boolean>("same_content", { path, otherPath });
}

// With a stamp, the file goes only while it still has it: false when it changed since and stays.
export function remove_file(path: string, expected?: LocalStamp): Promise<boolean> {
  return invoke<boolean>("remove_file", { path, expected: expected ?? null });
}

export function upload_sync(token: string, absPath: string, relDir: string, name: string): Promise<string> {
  return report_if_lost(`up:${absPath}`, invoke<string>("upload_sync", { token, absPath, relDir, name }));
}

// No screen uploads this way today; a caller gets the lost-transfer rule with the command. No
// folder means the Drive's top level.
export function upload_to_folder(token: string, absPath: string, name: string, folderId?: string | null): Promise<string> {
  return report_if_lost(`up:${absPath}`, invoke<string>("upload_to_folder", { token, absPath, name, folderId: folderId ?? null }));
}

export function replace_sync(token: string, fileId: string, absPath: string, name: string): Promise<void> {
  return report_if_lost(`up:${absPath}`, invoke<null>("replace_sync", { token, fileId, absPath, name })).then(ignore);
}

export function download_authed_to(
  token: string,
  path: string,
  method: "GET" | "POST",
  body: string | null,
  destPath: string,
  size?: number,
): Promise<void> {
  return invoke<null>("download_authed_to", { token, path, method, body, destPath, ...sized(size) }).then(ignore);
}

// The account is the one the token signs in: what a run sends is recorded as its, and each
// account sees only its own.
export function add_backup_source(token: string, account: string, path: string): Promise<BackupSource> {
  return invoke<BackupSource>("add_backup_source", { token, account, path });
}

export function list_backup_sources(account: string): Promise<BackupSource[]> {
  return invoke<BackupSource[]>("list_backup_sources", { account });
}

export function remove_backup_source(id: string): Promise<void> {
  return invoke<null>("remove_backup_source", { id }).then(ignore);
}

export function set_backup_paused(id: string, paused: boolean): Promise<void> {
  return invoke<null>("set_backup_paused", { id, paused }).then(ignore);
}

export function run_backups(token: string, account: string): Promise<void> {
  return invoke<null>("run_backups", { token, account }).then(ignore);
}

// Calls into the shell's plugins.

export function app_version(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

// Callers always get a list: a cancelled dialog gives an empty one.
export async function dialog_open(options: { directory: boolean; multiple: boolean }): Promise<string[]> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options });
  if (chosen === null || chosen === undefined) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

export function dialog_save(options: { defaultPath: string }): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options }).then((path) => path ?? null);
}

export type MessageButtons = "YesNo" | { OkCancelCustom: [string, string] };

export function dialog_message(message: string, title: string, kind: string | undefined, buttons: MessageButtons): Promise<string> {
  return invoke<string>("plugin:dialog|message", { message, title, kind, buttons });
}

export function notification_permission_granted(): Promise<boolean> {
  return invoke<boolean>("plugin:notification|is_permission_granted");
}

export function autostart_is_enabled(): Promise<boolean> {
  return invoke<boolean>("plugin:autostart|is_enabled");
}

export function autostart_enable(): Promise<void> {
  return invoke<null>("plugin:autostart|enable").then(ignore);
}

export function autostart_disable(): Promise<void> {
  return invoke<null>("plugin:autostart|disable").then(ignore);
}

export function set_webview_zoom(value: number): Promise<void> {
  return invoke<null>("plugin:webview|set_webview_zoom", { label: windowLabel(), value }).then(ignore);
}

export function window_minimize(): Promise<void> {
  return invoke<null>("plugin:window|minimize", { label: windowLabel() }).then(ignore);
}

export function window_toggle_maximize(): Promise<void> {
  return invoke<null>("plugin:window|toggle_maximize", { label: windowLabel() }).then(ignore);
}

export function window_close(): Promise<void> {
  return invoke<null>("plugin:window|close", { label: windowLabel() }).then(ignore);
}

export const HostBridge = {
  config_get,
  config_set,
  token_get,
  token_set,
  token_clear,
  path_exists,
  existing_sync_dir,
  default_sync_dir,
  vdrive_available,
  free_drive_letters,
  unmount_drive,
  open_url,
  open_path,
  trash_local,
  scan_dir,
  scan_documents,
  app_build,
  start_auth_loopback,
  send_telemetry_ping,
  fp_status,
  mount_vfs,
  unmount_vfs,
  unmount_vdrive,
  vfs_cache_size,
  vfs_free_space,
  vfs_list_pins,
  vfs_pin,
  vfs_unpin,
  upload_paths,
  download_to,
  download_sync,
  remove_empty_folder,
  move_sync_folder,
  same_content,
  remove_file,
  upload_sync,
  upload_to_folder,
  replace_sync,
  download_authed_to,
  add_backup_source,
  list_backup_sources,
  remove_backup_source,
  set_backup_paused,
  run_backups,
  app_version,
  dialog_open,
  dialog_save,
  dialog_message,
  notification_permission_granted,
  autostart_is_enabled,
  autostart_enable,
  autostart_disable,
  set_webview_zoom,
  window_minimize,
  window_toggle_maximize,
  window_close,
} as const;
