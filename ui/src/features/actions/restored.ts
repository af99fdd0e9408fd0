// Restoring from the Trash, and the notice that says where the item went back to.
import { browse } from "../../lib/api/files";
import { restore_file, restore_folder } from "../../lib/api/trash";
import { shown_name } from "../../lib/ui/item_name";

// The folder's name, or undefined when it cannot be read.
async function folder_name(id: string): Promise<string | undefined> {
  const listing = await browse(id).catch(() => null);
  const name = (listing as { folder?: { name?: unknown } } | null)?.folder?.name;
  return typeof name === "string" ? name : undefined;
}

// Restores the item and answers the notice to show.
export async function restore_item(kind: "file" | "folder", item: { id: string; name: string }): Promise<string> {
  const place = await (kind === "file" ? restore_file(item.id) : restore_folder(item.id));
  const restored = `Restored “${shown_name(item.name)}”`;
  if (place === null) return `${restored} to My files.`;
  const name = place === undefined ? undefined : await folder_name(place);
  return name === undefined ? `${restored}.` : `${restored} to “${shown_name(name)}”.`;
}
