// What kind of file an item is, and the filters of the table bar.
import type { DriveFile } from "../../lib/api/records";

export type FileKind = "pdf" | "image" | "doc" | "other";
export type TypeFilter = "all" | FileKind;
export type DateFilter = "any" | "7d" | "30d" | "12m";

export const TYPE_FILTERS: readonly { key: TypeFilter; label: string }[] = [
  { key: "all", label: "All" },
  { key: "pdf", label: "PDF" },
  { key: "image", label: "Images" },
  { key: "doc", label: "Docs" },
  { key: "other", label: "Other" },
];

export const DATE_FILTERS: readonly { key: DateFilter; label: string; days: number }[] = [
  { key: "any", label: "Any time", days: 0 },
  { key: "7d", label: "Last 7 days", days: 7 },
  { key: "30d", label: "Last 30 days", days: 30 },
  { key: "12m", label: "Last 12 months", days: 365 },
];

export const KIND_LABELS: Record<FileKind, string> = { pdf: "PDF", image: "Image", doc: "Document", other: "File" };

const IMAGE_ENDINGS = [".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic", ".heif", ".avif", ".tif", ".tiff"];
const DOC_TYPES = ["msword", "ms-excel", "ms-powerpoint", "officedocument", "opendocument", "rtf"];
const DOC_ENDINGS = [".doc", ".docx", ".xls", ".xlsx", ".ppt", ".pptx", ".txt", ".rtf", ".odt", ".ods", ".odp", ".csv", ".md"];

type KindInput = Pick<DriveFile, "name" | "mimeType">;

export function file_kind(file: KindInput): FileKind {
  const mime = (file.mimeType ?? "").toLowerCase();
  const name = file.name.toLowerCase();
  const ends = (endings: string[]): boolean => endings.some((ending) => name.endsWith(ending));
  if (mime === "application/pdf" || name.endsWith(".pdf")) return "pdf";
  if (mime.startsWith("image/") || ends(IMAGE_ENDINGS)) return "image";
  if (DOC_TYPES.some((part) => mime.includes(part)) || mime.startsWith("text/") || ends(DOC_ENDINGS)) return "doc";
  return "other";
}

const VIDEO_ENDINGS = [".mp4", ".m4v", ".mov", ".mkv", ".webm", ".avi", ".wmv"];
const AUDIO_ENDINGS = [".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg", ".oga", ".opus", ".wma"];

// Videos and sound are filtered with Other, yet a row names them for what they are.
export function kind_label(file: KindInput): string {
  const kind = file_kind(file);
  if (kind !== "other") return KIND_LABELS[kind];
  const mime = (file.mimeType ?? "").toLowerCase();
  const name = file.name.toLowerCase();
  if (mime.startsWith("video/") || VIDEO_ENDINGS.some((ending) => name.endsWith(ending))) return "Video";
  if (mime.startsWith("audio/") || AUDIO_ENDINGS.some((ending) => name.endsWith(ending))) return "Audio";
  return KIND_LABELS.other;
}

const DAY_MS = 86_400_000;

// A date the filter cannot read keeps the file: hiding it would lose it from every dated view.
export function date_filter_match(file: Pick<DriveFile, "createdAt">, key: DateFilter, now_ms: number = Date.now()): boolean {
  const days = DATE_FILTERS.find((filter) => filter.key === key)?.days ?? 0;
  if (key === "any" || days === 0) return true;
  const created = Date.parse(file.createdAt ?? "");
  if (Number.isNaN(created)) return true;
  return now_ms - created <= days * DAY_MS;
}
