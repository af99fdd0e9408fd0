// What the actions read from a file's name and type.
import type { DriveFile } from "../../lib/api/records";

type Named = Pick<DriveFile, "name" | "mimeType">;

export function is_pdf(file: Named): boolean {
  return file.mimeType === "application/pdf" || file.name.toLowerCase().endsWith(".pdf");
}

const ARCHIVE_ENDINGS = [".zip", ".tar", ".tgz", ".tar.gz", ".rar", ".7z"];
const ARCHIVE_TYPES = ["zip", "x-tar", "x-rar", "x-7z", "gzip"];

export function is_archive(file: Named): boolean {
  const name = file.name.toLowerCase();
  const mime = (file.mimeType ?? "").toLowerCase();
  return ARCHIVE_ENDINGS.some((ending) => name.endsWith(ending)) || ARCHIVE_TYPES.some((part) => mime.includes(part));
}

// How much of a file's name a rename selects at first: the name without its last extension, so
// typing keeps the type. A name that starts with its only dot (".bashrc") has no extension.
export function stem_length(name: string): number {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? dot : name.length;
}

// The proposed archive name: one file's name without its last extension, else "Archive".
export function compress_name(files: readonly { name: string }[]): string {
  if (files.length !== 1) return "Archive";
  return files[0]!.name.replace(/\.[^.]+$/, "");
}
