import { call } from "./call";
import { read_json_or_fixed_error as F, read_listing_or_fixed_error as F_list } from "./readers";
import type { MemoriesSettings, MemoryGroup, PhotoCursor, PhotoPage } from "./records";
import { api_path, json_init } from "./request_forms";

export function list_memories(): Promise<MemoryGroup[]> {
  return call(api_path(["storage", "memories"]), undefined, F_list<MemoryGroup[]>, "Could not load your memories.");
}

export function list_photos(after?: PhotoCursor | null): Promise<PhotoPage> {
  const path = api_path(["storage", "memories", "photos"], { cursorTs: after?.ts, cursorId: after?.id });
  return call(path, undefined, F<PhotoPage>, "Could not load your photos.");
}

export function get_memories_settings(): Promise<MemoriesSettings> {
  return call(api_path(["storage", "memories", "settings"]), undefined, F<MemoriesSettings>, "Could not load your Memories settings.");
}

// Only the keys being changed are sent.
export function save_memories_settings(change: Partial<Omit<MemoriesSettings, "excludedFolders">>): Promise<MemoriesSettings> {
  return call(api_path(["storage", "memories", "settings"]), json_init("PUT", change), F<MemoriesSettings>, "Could not save your Memories settings.");
}
