// Folder members and invitations. Inviting an address that has an account makes it a member at
// once; any other address waits as a pending invitation until an account with it exists.
import crypto from "node:crypto";
import { authenticate, findByEmail } from "../accounts.ts";
import { collabNow, isEmail, type MemberRecord, type MemberRole } from "../collab_state.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { persist, type Service } from "../service.ts";
import { getFolder, isWithin } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Account, Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

const ROLES: readonly string[] = ["EDITOR", "VIEWER"];

function checkRole(role: unknown): MemberRole {
  if (typeof role !== "string" || !ROLES.includes(role)) throw new HttpError(400, "role must be one of the following values: EDITOR, VIEWER");
  return role as MemberRole;
}

/** Invitations whose address now has an account become memberships. */
function settleInvites(svc: Service): void {
  let changed = false;
  for (const member of Object.values(svc.state.collab.members)) {
    if (member.accountId !== null) continue;
    const account = findByEmail(svc, member.email);
    if (!account) continue;
    member.accountId = account.id;
    changed = true;
  }
  if (changed) persist(svc);
}

function membersOf(svc: Service, folderId: string): MemberRecord[] {
  settleInvites(svc);
  return Object.values(svc.state.collab.members).filter((m) => m.folderId === folderId);
}

function memberRecord(member: MemberRecord): object {
  const pending = member.accountId === null;
  return {
    id: member.id,
    accountId: member.accountId ?? undefined,
    email: member.email,
    role: member.role,
    pending,
    createdAt: member.createdAt,
  };
}

function ownerRecord(owner: Account): object {
  return { id: owner.id, accountId: owner.id, email: owner.email, role: "OWNER", pending: false };
}

async function listMembers({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  replyJson(ex, 200, [ownerRecord(account), ...membersOf(svc, folder.id).map((m) => memberRecord(m))]);
}

function invite(svc: Service, owner: Account, folder: Item, email: string, role: MemberRole): MemberRecord {
  if (email.toLowerCase() === owner.email.toLowerCase()) throw new HttpError(400, "You already own this folder.");
  const same = membersOf(svc, folder.id).find((m) => m.email.toLowerCase() === email.toLowerCase());
  if (same && same.accountId !== null) throw new HttpError(409, `${same.email} already has access to this folder.`);
  // Inviting a pending address again sends the invitation again, with the role asked now.
  if (same) {
    same.role = role;
    return same;
  }
  const member: MemberRecord = {
    id: crypto.randomUUID(),
    folderId: folder.id,
    ownerId: owner.id,
    accountId: findByEmail(svc, email)?.id ?? null,
    email,
    role,
    createdAt: new Date(collabNow(svc)).toISOString(),
  };
  svc.state.collab.members[member.id] = member;
  return member;
}

async function addMember({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { email: { type: "string" }, role: { type: "string", optional: true } });
  const email = (body.email as string).trim();
  if (!isEmail(email)) throw new HttpError(400, "email must be an email");
  const member = invite(svc, account, folder, email, body.role === undefined ? "VIEWER" : checkRole(body.role));
  persist(svc);
  replyJson(ex, 201, memberRecord(member));
}

function memberByAccount(svc: Service, folder: Item, accountId: string): MemberRecord {
  const member = membersOf(svc, folder.id).find((m) => m.accountId === accountId);
  if (!member) throw new HttpError(404, "Member not found");
  return member;
}

async function changeRole({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { role: { type: "string" } });
  const member = memberByAccount(svc, folder, params.accountId!);
  member.role = checkRole(body.role);
  persist(svc);
  replyJson(ex, 200, memberRecord(member));
}

async function removeMember({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  delete svc.state.collab.members[memberByAccount(svc, folder, params.accountId!).id];
  persist(svc);
  replyJson(ex, 200, { ok: true });
}

async function cancelInvite({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  const invite = membersOf(svc, folder.id).find((m) => m.id === params.inviteId && m.accountId === null);
  if (!invite) throw new HttpError(404, "Invite not found");
  delete svc.state.collab.members[invite.id];
  persist(svc);
  replyJson(ex, 200, { ok: true });
}

/** Folders of other accounts that this account is a member of, while the folder lives. */
export function incomingShares(svc: Service, account: Account): object[] {
  settleInvites(svc);
  return Object.values(svc.state.collab.members)
    .filter((m) => m.accountId === account.id)
    .flatMap((m) => {
      const folder = svc.state.items[m.folderId];
      const owner = svc.state.accounts[m.ownerId];
      if (!folder || folder.deleted || !owner) return [];
      return [{ folderId: folder.id, name: folder.name, ownerName: owner.email, role: m.role, sharedAt: m.createdAt }];
    });
}

export const memberRoutes: Route[] = [
  { method: "GET", pattern: "/storage/folders/:id/members", handler: listMembers },
  { method: "POST", pattern: "/storage/folders/:id/members", handler: addMember },
  { method: "PATCH", pattern: "/storage/folders/:id/members/:accountId", handler: changeRole },
  { method: "DELETE", pattern: "/storage/folders/:id/members/:accountId", handler: removeMember },
  { method: "DELETE", pattern: "/storage/folders/:id/invites/:inviteId", handler: cancelInvite },
];

/**
 * A folder this account may list: its own, or one inside a folder another account made it a
 * member of; with the account whose drive holds it.
 */
export function browsableFolder(svc: Service, account: Account, folderId: string): { folder: Item; owner: Account } {
  const item = svc.state.items[folderId];
  if (item && item.accountId === account.id) return { folder: getFolder(svc, account, folderId), owner: account };
  settleInvites(svc);
  const member = item && !item.deleted && item.type === "folder" &&
    Object.values(svc.state.collab.members).some((m) => m.accountId === account.id && isWithin(svc, item.id, m.folderId));
  const owner = item ? svc.state.accounts[item.accountId] : undefined;
  if (!member || !owner) throw new HttpError(404, "Folder not found");
  return { folder: item, owner };
}
