// What reaches people outside the drive: public links, folder members and invitations, file
// requests and signature requests; and the clock their expiries are judged by.
import crypto from "node:crypto";
import type { Service } from "./service.ts";

export interface LinkRecord {
  /** The public link's secret part: /s/{token} on the web host. */
  token: string;
  itemId: string;
  accountId: string;
  expiresAt: string | null;
  /** scrypt hash, like account passwords; null when the link is open. */
  passwordHash: string | null;
  createdAt: string;
}

export type MemberRole = "EDITOR" | "VIEWER";

/** A member of a folder, or an invitation to an address that has no account yet (pending). */
export interface MemberRecord {
  id: string;
  folderId: string;
  ownerId: string;
  accountId: string | null;
  email: string;
  role: MemberRole;
  createdAt: string;
}

export interface FileRequestRecord {
  id: string;
  /** The public upload page's secret part: /r/{token} on the web host. */
  token: string;
  accountId: string;
  folderId: string;
  title: string | null;
  expiresAt: string | null;
  maxFiles: number | null;
  uploadCount: number;
  revoked: boolean;
  createdAt: string;
}

export type SignatureStatus = "DRAFT" | "SENT" | "COMPLETED" | "DECLINED" | "CANCELLED" | "EXPIRED";

export interface SignatureRecipient {
  id: string;
  email: string;
  name: string | null;
  order: number;
  status: "PENDING" | "VIEWED" | "SIGNED" | "DECLINED";
  signedAt: string | null;
}

export interface SignatureField {
  recipientIndex: number;
  type: string;
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
  required: boolean;
}

export interface SignatureRecord {
  id: string;
  accountId: string;
  fileId: string;
  title: string;
  message: string | null;
  ordered: boolean;
  requireOtp: boolean;
  status: SignatureStatus;
  recipients: SignatureRecipient[];
  fields: SignatureField[];
  createdAt: string;
  sentAt: string | null;
  completedAt: string | null;
  reminders: number;
  /** The signed copy's object key, once every signer has signed. */
  signedKey: string | null;
}

/** An account's signature allowance; free sends count per calendar month (UTC). */
export interface Allowance {
  isPro: boolean;
  freeAllowance: number;
  balance: number;
  envelopeCost: number;
  month: string;
  freeUsed: number;
}

export interface CollabState {
  /** By item id: an item has at most one link. */
  links: Record<string, LinkRecord>;
  members: Record<string, MemberRecord>;
  fileRequests: Record<string, FileRequestRecord>;
  signatures: Record<string, SignatureRecord>;
  allowances: Record<string, Allowance>;
}

export function emptyCollab(): CollabState {
  return { links: {}, members: {}, fileRequests: {}, signatures: {}, allowances: {} };
}

export function newSecret(): string {
  return crypto.randomBytes(18).toString("base64url");
}

// Tests move this clock forward to see links and requests expire; nothing else follows it.
const offsets = new WeakMap<Service, number>();

export function setClockOffset(svc: Service, offsetMs: number): void {
  offsets.set(svc, offsetMs);
}

export function collabNow(svc: Service): number {
  return Date.now() + (offsets.get(svc) ?? 0);
}

export function hasExpired(svc: Service, expiresAt: string | null): boolean {
  return expiresAt !== null && Date.parse(expiresAt) <= collabNow(svc);
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isEmail(text: string): boolean {
  return EMAIL.test(text);
}
