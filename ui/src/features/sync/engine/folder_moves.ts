// A cloud folder renamed or moved since the last pass is renamed here too, with everything in it,
// before the folder is listed: its synced files keep their records under the new path, and a local
// edit inside it goes up to the renamed folder. Where the new name is taken here, or the old folder
// is gone, nothing moves, and its files follow one by one as they change.
import { done_with, flush_intents, intend } from "./journal";
import { checked_rel_path, local_path } from "./names";
import { checkpoint, key_of, node_changed, save_nodes, type Pass } from "./pass_state";
import type { FolderMap, SyncIntent } from "./types";

interface FolderMove {
  from: string;
  to: string;
}

// The relative path `rel` takes once `moves` are made.
function moved_path(rel: string, moves: FolderMove[]): string {
  for (const move of moves) {
    if (rel === move.from || rel.startsWith(`${move.from}/`)) rel = move.to + rel.slice(move.from.length);
  }
  return rel;
}

// Every cloud folder whose path differs from the one the last pass knew, the outermost first.
function cloud_folder_moves(before: FolderMap, now: FolderMap): FolderMove[] {
  const moves: FolderMove[] = [];
  for (const [id, entry] of now) {
    const old = before.get(id);
    if (!old || (old.name === entry.name && (old.parentId ?? null) === (entry.parentId ?? null))) continue;
    const from = checked_rel_path(before, old.parentId, old.name);
    const to = checked_rel_path(now, entry.parentId, entry.name);
    if (from !== null && to !== null && from !== to) moves.push({ from, to });
  }
  return moves.sort((a, b) => a.from.split("/").length - b.from.split("/").length);
}

// The records below `from` are now below `to`.
function move_records(pass: Pass, from: string, to: string): void {
  const [from_key, to_key] = [key_of(pass, from), key_of(pass, to)];
  for (const [key, node] of [...pass.nodes]) {
    if (!key.startsWith(`${from_key}/`)) continue;
    pass.nodes.delete(key);
    pass.nodes.set(to_key + key.slice(from_key.length), node);
    node_changed(pass);
  }
}

function records_below(pass: Pass, rel: string): boolean {
  const prefix = `${key_of(pass, rel)}/`;
  for (const key of pass.nodes.keys()) if (key.startsWith(prefix)) return true;
  return false;
}

// A rename of an ended pass: made when the old folder is gone and the new one is there.
async function finish_move(pass: Pass, intent: Extract<SyncIntent, { kind: "move_folder" }>): Promise<void> {
  const [from, to] = [local_path(pass.root, intent.from), local_path(pass.root, intent.to)];
  if (from !== null && to !== null && !(await pass.deps.host.path_exists(from)) && (await pass.deps.host.path_exists(to))) {
    move_records(pass, intent.from, intent.to);
  }
  done_with(pass, intent);
}

async function move_here(pass: Pass, from: string, to: string): Promise<boolean> {
  const [from_path, to_path] = [local_path(pass.root, from), local_path(pass.root, to)];
  if (from_path === null || to_path === null || !records_below(pass, from)) return false;
  const intent: SyncIntent = { kind: "move_folder", from, to };
  await intend(pass, intent);
  const moved = await pass.deps.host.move_sync_folder(pass.root, from_path, to_path).catch(() => false);
  if (moved) move_records(pass, from, to);
  await save_nodes(pass);
  done_with(pass, intent);
  return moved;
}

export async function follow_folder_moves(pass: Pass, before: FolderMap): Promise<void> {
  for (const intent of [...pass.intents.values()]) if (intent.kind === "move_folder") await finish_move(pass, intent);
  const made: FolderMove[] = [];
  for (const move of cloud_folder_moves(before, pass.folders)) {
    checkpoint(pass);
    const from = moved_path(move.from, made);
    if (from !== move.to && (await move_here(pass, from, move.to))) made.push({ from, to: move.to });
  }
  await flush_intents(pass);
}
