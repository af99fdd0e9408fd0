// Listings are the service's records as they come. A record that lacks what every view needs (an
// id and a name as text, and fields of the types they are read as) is left out, so one bad entry
// never takes the window down with it.
import type { DriveFile, DriveFolder, FolderListing, IncomingShare, TrashListing } from "./records";

type Fields = Record<string, unknown>;

const text = (value: unknown): boolean => typeof value === "string";
const number = (value: unknown): boolean => typeof value === "number" && Number.isFinite(value);
const absent_or = (value: unknown, check: (value: unknown) => boolean): boolean => value === undefined || value === null || check(value);

function is_item(record: Fields): boolean {
  return (
    text(record.id) &&
    record.id !== "" &&
    text(record.name) &&
    absent_or(record.size, number) &&
    absent_or(record.createdAt, text) &&
    absent_or(record.updatedAt, text) &&
    absent_or(record.folderId, text) &&
    absent_or(record.parentId, text) &&
    absent_or(record.mimeType, text) &&
    absent_or(record.thumbUrl, text) &&
    absent_or(record.scanStatus, text)
  );
}

function is_share(record: Fields): boolean {
  return text(record.folderId) && record.folderId !== "" && text(record.name) && text(record.role) && absent_or(record.ownerName, text) && absent_or(record.sharedAt, text);
}

function kept<T>(list: unknown, check: (record: Fields) => boolean): T[] {
  if (!Array.isArray(list)) return [];
  return list.filter((record): record is T => record !== null && typeof record === "object" && check(record as Fields));
}

export const well_formed_items = <T extends DriveFile | DriveFolder>(list: unknown): T[] => kept<T>(list, is_item);

export const well_formed_shares = (list: unknown): IncomingShare[] => kept<IncomingShare>(list, is_share);

export function well_formed_listing(reply: Partial<FolderListing> | null): FolderListing {
  return { ...reply, folders: well_formed_items<DriveFolder>(reply?.folders), files: well_formed_items<DriveFile>(reply?.files) };
}

export function well_formed_trash(reply: Partial<TrashListing> | null): TrashListing {
  return { ...reply, folders: well_formed_items<DriveFolder>(reply?.folders), files: well_formed_items<DriveFile>(reply?.files) };
}
