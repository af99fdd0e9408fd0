import { WEB_FILES_URL } from "../../lib/config";
import { open_url } from "../../lib/host/bridge";

// The service's files page, where storage is upgraded; a failure to open it shows nothing.
export function open_files_page(): void {
  open_url(WEB_FILES_URL).catch(() => undefined);
}
