// Everything the user does to cloud items from the file views: the dialog slots AppShell shows,
// the menus and row buttons, and the handlers with their confirmations and toasts.
import { useState } from "react";
import { WEB_IMPORT_URL } from "../../lib/config";
import { compress_items, copy_file, create_folder, extract_archive, move_file, move_folder, rename_file, rename_folder, set_starred } from "../../lib/api/files";
import type { BulkProgress, ViewItem } from "../../lib/api/items";
import { get_memories_settings, save_memories_settings } from "../../lib/api/memories";
import type { DriveFile, DriveFolder, FileVersion } from "../../lib/api/records";
import { delete_file_permanently, delete_folder_permanently, empty_trash, trash_file, trash_folder } from "../../lib/api/trash";
import { open_url, vfs_cache_size, vfs_pin, vfs_unpin } from "../../lib/host/bridge";
import { confirm_native } from "../../lib/host/services";
import { error_text } from "../../lib/rest/error_text";
import { get_token } from "../../lib/rest/token_store";
import type { MenuAt, MenuItem, RowButton } from "../../lib/ui/menu";
import type { OnNotice } from "../../lib/ui/notice";
import { counted } from "../../lib/ui/plural";
import { download_file, download_folder, download_selection, download_version } from "./downloads";
import { item_menu, row_buttons, type ItemOps } from "./menus";
import { compress_name, stem_length } from "./names";
import { restore_item } from "./restored";
import { shown_name } from "../../lib/ui/item_name";

export interface NamePrompt {
  title: string;
  confirmLabel: string;
  initial: string;
  // The end of the text selected at first; all of it when absent.
  selectEnd?: number;
  onConfirm: (name: string) => void;
}

export interface MoveRequest {
  ids: string[];
  folderIds: string[];
}

export interface ShareItem {
  id: string;
  name: string;
  isFolder: boolean;
  shared: boolean;
}

export interface NamedItem {
  id: string;
  name: string;
}

// What the actions need from AppShell, read afresh at every render.
export interface ActionDeps {
  route: string;
  folderId: string | null;
  notice: OnNotice;
  reload: () => Promise<void>;
  selectedFiles: DriveFile[];
  selectedFolders: DriveFolder[];
  clear_selection: () => void;
  pinnedIds: ReadonlySet<string>;
  set_pinned_ids: (ids: Set<string>) => void;
  set_cache_size: (size: number) => void;
  driveAvailable: boolean;
  open_folder: (folder: DriveFolder) => void;
  set_import_pending: (pending: boolean) => void;
  hide_items: (ids: readonly string[]) => void;
}

interface RunStep {
  id: string;
  run: () => Promise<unknown>;
}

export interface ItemSlots {
  prompt: NamePrompt | null;
  move: MoveRequest | null;
  preview: DriveFile | null;
  versions: (NamedItem & { createdAt: string }) | null;
  share: ShareItem | null;
  people: DriveFolder | null;
  requestFiles: NamedItem | null;
  signature: NamedItem | null;
  menu: MenuAt | null;
}

const EMPTY_SLOTS: ItemSlots = {
  prompt: null,
  move: null,
  preview: null,
  versions: null,
  share: null,
  people: null,
  requestFiles: null,
  signature: null,
  menu: null,
};

// Only Yes goes on; a dialog the host could not show leaves the action undone.
function confirm_warning(message: string, title: string): Promise<boolean> {
  return confirm_native(message, { title, kind: "warning" }).catch(() => false);
}

export function use_item_actions(deps: ActionDeps) {
  const [slots, setSlots] = useState<ItemSlots>(EMPTY_SLOTS);
  const [progress, setProgress] = useState<BulkProgress | null>(null);
  const fill = <K extends keyof ItemSlots>(key: K, value: ItemSlots[K]): void => setSlots((s) => ({ ...s, [key]: value }));
  const close = (key: keyof ItemSlots): void => fill(key, null);
  const { notice } = deps;
  const reload = (): void => void deps.reload();

  // One request at a time, in order; the first failure ends the run. A run over many items takes
  // a while, so it reports each step, and an item the service has taken leaves the view (when
  // `hide` says it no longer belongs there) instead of the whole list changing at the end.
  async function run_steps(label: string, steps: RunStep[], hide: boolean): Promise<void> {
    setProgress({ label, done: 0, total: steps.length });
    try {
      for (const [index, step] of steps.entries()) {
        await step.run();
        if (hide) deps.hide_items([step.id]);
        setProgress({ label, done: index + 1, total: steps.length });
      }
    } finally {
      setProgress(null);
    }
  }

  async function attempt(work: () => Promise<void>, fallback: string): Promise<void> {
    try {
      await work();
    } catch (failure) {
      notice(error_text(failure, fallback));
    }
  }

  const ops: ItemOps = {
    preview: (file) => fill("preview", file),
    download_file: (file) => void download_file(file),
    share: ({ kind, item }) => fill("share", { id: item.id, name: item.name, isFolder: kind === "folder", shared: item.shared }),
    send_for_signature: (file) => fill("signature", { id: file.id, name: file.name }),
    star: (file) => void attempt(async () => {
      await set_starred(file.id, !file.starred);
      reload();
    }, "Could not update star."),
    toggle_pin: (file) => void toggle_pin(file),
    move: ({ kind, item }) => fill("move", kind === "file" ? { ids: [item.id], folderIds: [] } : { ids: [], folderIds: [item.id] }),
    rename: ({ kind, item }) =>
      fill("prompt", {
        title: "Rename",
        confirmLabel: "Save",
        initial: item.name,
        selectEnd: kind === "file" ? stem_length(item.name) : undefined,
        onConfirm: (name) =>
          void attempt(async () => {
            await (kind === "file" ? rename_file(item.id, name) : rename_folder(item.id, name));
            reload();
          }, "Could not rename."),
      }),
    copy: (file) => void attempt(async () => {
      await copy_file(file.id);
      notice(`Copied “${shown_name(file.name)}”.`);
      reload();
    }, "Could not copy this file."),
    extract: (file) => {
      const target = deps.folderId;
      notice(`Extracting “${shown_name(file.name)}”…`);
      void attempt(async () => {
        const { count } = await extract_archive(file.id, target);
        notice(`Extracted ${counted(count, "file")} from “${shown_name(file.name)}”.`);
        reload();
      }, "Could not extract this archive.");
    },
    versions: (file) => fill("versions", { id: file.id, name: file.name, createdAt: file.createdAt }),
    trash: ({ kind, item }) =>
      void (async () => {
        const folder = kind === "folder";
        const message = folder ? `Move “${shown_name(item.name)}” and its contents to Trash?` : `Move “${shown_name(item.name)}” to Trash?`;
        if (!(await confirm_warning(message, folder ? "Move folder to Trash" : "Move to Trash"))) return;
        await attempt(async () => {
          await (folder ? trash_folder(item.id) : trash_file(item.id));
          notice(`Moved “${shown_name(item.name)}” to Trash.`);
          reload();
        }, folder ? "Could not delete folder." : "Could not delete.");
      })(),
    open_folder: (folder) => deps.open_folder(folder),
    people: (folder) => fill("people", folder),
    request_files: (folder) => fill("requestFiles", { id: folder.id, name: folder.name }),
    download_folder: (folder) => void download_folder(folder, notice),
    hide_from_memories: (folder) => void attempt(async () => {
      const settings = await get_memories_settings();
      if (settings.excludedFolderIds.includes(folder.id)) {
        notice(`“${shown_name(folder.name)}” is already hidden from Memories.`);
        return;
      }
      await save_memories_settings({ excludedFolderIds: [...settings.excludedFolderIds, folder.id] });
      notice(`“${shown_name(folder.name)}” is now hidden from Memories.`);
    }, "Could not update Memories settings."),
    restore: ({ kind, item }) => void attempt(async () => {
      notice(await restore_item(kind, item));
      reload();
    }, "Could not restore."),
    delete_forever: ({ kind, item }) =>
      void (async () => {
        if (!(await confirm_warning(`Delete “${shown_name(item.name)}” forever? This can’t be undone.`, "Delete forever"))) return;
        await attempt(async () => {
          await (kind === "file" ? delete_file_permanently(item.id) : delete_folder_permanently(item.id));
          notice(`Deleted “${shown_name(item.name)}” forever.`);
          reload();
        }, "Could not delete.");
      })(),
  };

  async function toggle_pin(file: DriveFile): Promise<void> {
    const token = get_token();
    if (!token) return;
    await attempt(async () => {
      const next = new Set(deps.pinnedIds);
      if (deps.pinnedIds.has(file.id)) {
        await vfs_unpin(file.id);
        next.delete(file.id);
      } else {
        await vfs_pin(token, file.id);
        next.add(file.id);
      }
      deps.set_pinned_ids(next);
      deps.set_cache_size(await vfs_cache_size());
    }, "Could not update offline files.");
  }

  const open_menu = (item: ViewItem, at: { x: number; y: number }): void => {
    const ctx = { route: deps.route, pinned: deps.pinnedIds.has(item.item.id), driveAvailable: deps.driveAvailable };
    fill("menu", { ...at, items: item_menu(item, ctx, ops) });
  };

  const move_to = async (request: MoveRequest, target: string | null): Promise<void> => {
    close("move");
    const files = request.ids;
    const folders = request.folderIds;
    const steps = [...files.map((id) => ({ id, run: () => move_file(id, target) })), ...folders.map((id) => ({ id, run: () => move_folder(id, target) }))];
    await attempt(async () => {
      // Only a folder's own listing loses what moves elsewhere; Recent, Starred and Shared keep it.
      await run_steps("Moving…", steps, deps.route === "files" && target !== deps.folderId);
      deps.clear_selection();
      notice(`Moved ${counted(files.length + folders.length, "item")}.`);
      reload();
    }, "Could not move.");
  };

  const bulk = {
    // F2: the one selected item.
    rename: () => {
      const items: ViewItem[] = [
        ...deps.selectedFolders.map((item) => ({ kind: "folder" as const, item })),
        ...deps.selectedFiles.map((item) => ({ kind: "file" as const, item })),
      ];
      if (items.length === 1) ops.rename(items[0]!);
    },
    move: () => fill("move", { ids: deps.selectedFiles.map((f) => f.id), folderIds: deps.selectedFolders.map((f) => f.id) }),
    download: () => void download_selection(deps.selectedFiles, deps.selectedFolders, notice),
    compress: () => {
      const files = deps.selectedFiles;
      const folderId = deps.folderId;
      fill("prompt", {
        title: "Compress to zip",
        confirmLabel: "Compress",
        initial: compress_name(files),
        onConfirm: (name) => {
          notice("Compressing…");
          void attempt(async () => {
            await compress_items(files.map((f) => f.id), name, folderId);
            deps.clear_selection();
            notice(`Saved “${shown_name(name)}.zip”.`);
            reload();
          }, "Could not compress the selection.");
        },
      });
    },
    delete: () =>
      void (async () => {
        const { selectedFiles: files, selectedFolders: folders } = deps;
        if (progress || files.length + folders.length === 0) return;
        const n = counted(files.length + folders.length, "item");
        if (!(await confirm_warning(`Move ${n} to Trash?`, "Move to Trash"))) return;
        await attempt(async () => {
          const steps = [...files.map((f) => ({ id: f.id, run: () => trash_file(f.id) })), ...folders.map((f) => ({ id: f.id, run: () => trash_folder(f.id) }))];
          await run_steps("Moving to Trash…", steps, true);
          deps.clear_selection();
          notice(`Moved ${n} to Trash.`);
          reload();
        }, "Could not delete.");
      })(),
  };

  const toolbar = {
    new_folder: () => {
      const parent = deps.folderId;
      fill("prompt", {
        title: "New folder",
        confirmLabel: "Create",
        initial: "",
        onConfirm: (name) => void attempt(async () => {
          await create_folder(name, parent);
          reload();
        }, "Could not create folder."),
      });
    },
    import: () => {
      deps.set_import_pending(true);
      notice("Finish the import in your browser. Your files appear here when it is done.");
      open_url(WEB_IMPORT_URL).catch(() => undefined);
    },
    empty_trash: () =>
      void (async () => {
        const message = "Empty the Trash? Everything in it is deleted forever and its storage is freed. This can’t be undone.";
        if (!(await confirm_warning(message, "Empty Trash"))) return;
        await attempt(async () => {
          await empty_trash();
          notice("Trash emptied.");
          reload();
        }, "Could not empty the Trash.");
      })(),
  };

  // The one selected item, as the Trash's rail acts on it.
  const with_single_selected = (act: (item: ViewItem) => void): void => {
    const { selectedFiles: files, selectedFolders: folders } = deps;
    if (files.length + folders.length !== 1) return;
    act(folders[0] ? { kind: "folder", item: folders[0] } : { kind: "file", item: files[0]! });
  };

  // The DetailsRail acts on the first selected folder, else the first selected file.
  const rail = {
    open: () => {
      const [folder] = deps.selectedFolders;
      const [file] = deps.selectedFiles;
      if (deps.selectedFolders.length === 1 && !file && folder) deps.open_folder(folder);
      else if (deps.selectedFiles.length === 1 && !folder && file) fill("preview", file);
    },
    share: () => {
      const [folder] = deps.selectedFolders;
      const [file] = deps.selectedFiles;
      const item = folder ?? file;
      if (!item) return;
      const only_folder = deps.selectedFolders.length === 1 && deps.selectedFiles.length === 0;
      fill("share", { id: item.id, name: item.name, isFolder: only_folder, shared: item.shared });
    },
    download: () => deps.selectedFiles[0] && void download_file(deps.selectedFiles[0]),
    toggle_pin: () => deps.selectedFiles[0] && void toggle_pin(deps.selectedFiles[0]),
    restore: () => with_single_selected(ops.restore),
    delete_forever: () => with_single_selected(ops.delete_forever),
  };

  return {
    slots,
    progress,
    close,
    ops,
    bulk,
    toolbar,
    rail,
    open_menu,
    menu_items: (item: ViewItem): MenuItem[] =>
      item_menu(item, { route: deps.route, pinned: deps.pinnedIds.has(item.item.id), driveAvailable: deps.driveAvailable }, ops),
    row_buttons: (item: ViewItem): RowButton[] => row_buttons(item, deps.route, ops, open_menu),
    // The slot empties before the work starts, so the dialog is gone when its toast arrives.
    confirm_prompt: (name: string) => {
      const prompt = slots.prompt;
      close("prompt");
      prompt?.onConfirm(name);
    },
    pick_move: (target: string | null) => {
      if (slots.move) void move_to(slots.move, target);
    },
    download_preview: (file: Pick<DriveFile, "id" | "name">) => void download_file(file),
    download_version: (version: FileVersion) => slots.versions && void download_version(slots.versions.id, version, notice),
  };
}

export type ItemActions = ReturnType<typeof use_item_actions>;
