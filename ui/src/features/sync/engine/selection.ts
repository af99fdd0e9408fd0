import type { FolderMap, SyncSelection } from "./types";

// Whether a cloud file syncs: its own id chosen, or its folder or any known ancestor chosen.
export function is_selected(
  selection: SyncSelection,
  folders: FolderMap,
  file: { id: string; parentId?: string | null },
): boolean {
  if (selection.mode !== "items") return true;
  if (selection.fileIds.includes(file.id)) return true;
  const chosen = new Set(selection.folderIds);
  const seen = new Set<string>();
  for (let id = file.parentId; id && !seen.has(id); id = folders.get(id)?.parentId) {
    if (chosen.has(id)) return true;
    seen.add(id);
    if (!folders.has(id)) break;
  }
  return false;
}
