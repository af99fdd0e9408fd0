import { DELETE, POST, call } from "./call";
import { expect_ok_or_fixed_error as K, read_json_or_error as R, read_unread_or_error as R_unread } from "./readers";
import type { FolderMember, MemberRole, ShareLink } from "./records";
import { api_path, json_init } from "./request_forms";

export type ItemKind = "files" | "folders";

// Without a change the reply is the item's current link; a change creates or alters it.
export type ShareChange =
  | { expiresInDays: number; password?: string }
  | { expiresInDays: number; removePassword: true };

export function share_link(kind: ItemKind, id: string, change?: ShareChange): Promise<ShareLink> {
  const init = change === undefined ? POST : json_init("POST", { ...change });
  return call(api_path(["storage", kind, id, "share"]), init, R<ShareLink>, "Could not create a link.");
}

export function stop_sharing(kind: ItemKind, id: string): Promise<void> {
  return call(api_path(["storage", kind, id, "share"]), DELETE, K, "Could not stop sharing.");
}

export function list_members(folderId: string): Promise<FolderMember[]> {
  return call(api_path(["storage", "folders", folderId, "members"]), undefined, R<FolderMember[]>, "Could not load the people list.");
}

export function add_member(folderId: string, email: string, role?: MemberRole): Promise<unknown> {
  const body = { email, role: role ?? "VIEWER" };
  return call(api_path(["storage", "folders", folderId, "members"]), json_init("POST", body), R_unread, "Could not add that person.");
}

export function change_member_role(folderId: string, accountId: string, role: MemberRole): Promise<unknown> {
  return call(api_path(["storage", "folders", folderId, "members", accountId]), json_init("PATCH", { role }), R_unread, "Could not update the role.");
}

export function remove_member(folderId: string, accountId: string): Promise<void> {
  return call(api_path(["storage", "folders", folderId, "members", accountId]), DELETE, K, "Could not update access.");
}

export function cancel_invite(folderId: string, inviteId: string): Promise<void> {
  return call(api_path(["storage", "folders", folderId, "invites", inviteId]), DELETE, K, "Could not cancel the invite.");
}
