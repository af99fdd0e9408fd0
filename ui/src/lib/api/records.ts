// The service's replies as the interface reads them. Field names are the service's keys; fields
// not listed here are not read. Times are ISO 8601 texts unless noted, sizes are bytes.

export interface DriveFile {
  id: string;
  name: string;
  size: number;
  mimeType?: string;
  createdAt: string;
  starred: boolean;
  shared: boolean;
  thumbUrl?: string;
  scanStatus?: string;
  // The folder the file is in; null at the drive's top.
  folderId?: string | null;
  // Its last change; for an item in the Trash, when it was deleted.
  updatedAt?: string;
}

export interface DriveFolder {
  id: string;
  name: string;
  shared: boolean;
  createdAt: string;
  size?: number;
  // The folder it is in; null at the drive's top.
  parentId?: string | null;
  // Its last change; for an item in the Trash, when it was deleted.
  updatedAt?: string;
}

export interface FolderListing {
  folders: DriveFolder[];
  files: DriveFile[];
}

export interface TrashListing {
  files: DriveFile[];
  folders?: DriveFolder[];
}

export interface Usage {
  used: number;
  limit: number;
}

export interface StorageBreakdown {
  used: number;
  byType: { key: "pdf" | "image" | "doc" | "other"; label: string; count: number; bytes: number }[];
}

export interface ShareLink {
  token: string;
  expiresAt?: string;
  hasPassword: boolean;
}

export type MemberRole = "OWNER" | "EDITOR" | "VIEWER";

export interface FolderMember {
  id: string;
  accountId?: string;
  name?: string;
  email: string;
  role: MemberRole;
  pending: boolean;
}

export interface IncomingShare {
  folderId: string;
  name: string;
  ownerName: string;
  role: MemberRole;
  sharedAt: string;
}

export interface FileVersion {
  id: string;
  size: number;
  label?: string;
  versionedAt: string;
  name: string;
}

export interface FileVersionList {
  retentionDays: number;
  current: { size: number; updatedAt: string };
  versions: FileVersion[];
}

export interface DuplicateReport {
  isPro: boolean;
  groups: { files: { id: string; name: string; keep: boolean }[]; size: number; wasted: number }[];
  totalWasted: number;
  sets: number;
}

export interface FileRequest {
  id: string;
  title?: string;
  folderName?: string;
  accepting: boolean;
  uploadCount: number;
  url: string;
}

export type SignatureStatus = "DRAFT" | "SENT" | "COMPLETED" | "DECLINED" | "CANCELLED" | "EXPIRED";

export interface SignatureRecipient {
  id: string;
  name?: string;
  email: string;
  status: string;
  signedAt?: string;
}

export interface SignatureRequest {
  id: string;
  title: string;
  status: SignatureStatus;
  signers: number;
  signed: number;
  createdAt: string;
  sentAt?: string;
  completedAt?: string;
  message?: string;
  recipients?: SignatureRecipient[];
}

export interface SignatureEntitlement {
  isPro: boolean;
  freeRemaining: number;
  freeAllowance: number;
  balance: number;
  envelopeCost: number;
}

export interface MemoryGroup {
  key: string;
  yearsAgo: number;
  subtitle: string;
  count: number;
  files: { id: string; name: string; mimeType: string; url: string }[];
}

export interface PhotoCursor {
  ts: string;
  id: string;
}

export interface PhotoPage {
  items: { id: string; name: string; mimeType: string; url: string; capturedAt: string }[];
  nextCursor: PhotoCursor | null;
}

export interface MemoriesSettings {
  notify: boolean;
  hideBefore: string | null;
  excludedFolderIds: string[];
  excludedFolders: { id: string; name: string }[];
}

export interface MfaStatus {
  enabled: boolean;
  required: boolean;
  recoveryCodesRemaining: number;
}

export interface MfaSetup {
  qrCode: string;
  manualKey: string;
}

export interface EmailInAlias {
  address: string;
  enabled: boolean;
}

export interface DriveChange {
  type: string;
  op: string;
  id: string;
  name: string;
  parentId?: string;
  size?: number;
  updatedAt: string;
}

export interface ChangesPage {
  changes: DriveChange[];
  nextCursor?: string;
  hasMore: boolean;
}
