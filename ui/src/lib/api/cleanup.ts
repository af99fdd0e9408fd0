import { call } from "./call";
import { read_json_or_fixed_error as F, read_listing_or_fixed_error as F_list, read_unread_or_fixed_error as F_unread } from "./readers";
import type { DriveFile, DuplicateReport, StorageBreakdown } from "./records";
import { api_path, json_init } from "./request_forms";

export function get_storage_breakdown(): Promise<StorageBreakdown> {
  return call(api_path(["storage", "breakdown"]), undefined, F<StorageBreakdown>, "Could not load the storage breakdown.");
}

export async function list_biggest_files(): Promise<DriveFile[]> {
  const path = api_path(["storage", "biggest"], { limit: 50 });
  const reply = await call(path, undefined, F<{ files?: DriveFile[] }>, "Could not load the largest files.");
  return reply.files ?? [];
}

export function find_duplicates(): Promise<DuplicateReport> {
  return call(api_path(["storage", "duplicates"]), undefined, F_list<DuplicateReport>, "Could not find duplicates.");
}

export function reclaim_duplicates(ids: string[]): Promise<unknown> {
  return call(api_path(["storage", "duplicates", "reclaim"]), json_init("POST", { ids }), F_unread, "Could not reclaim space.");
}
