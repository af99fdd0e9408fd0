// Which viewer shows a file in the preview, by the first rule that matches.
export type PreviewKind = "image" | "pdf" | "video" | "audio" | "none";

const ends = (name: string, endings: string[]): boolean => endings.some((ending) => name.endsWith(ending));

export function preview_kind(file: { name: string; mimeType?: string | null }): PreviewKind {
  const mime = file.mimeType ?? "";
  const name = file.name.toLowerCase();
  if (mime.startsWith("image/") || ends(name, [".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg"])) return "image";
  // Framed content runs in the window: only a file of the PDF type is framed, never one that is
  // merely named like a PDF (an HTML page uploaded as invoice.pdf would run as a page).
  if (mime === "application/pdf") return "pdf";
  if (mime.startsWith("video/") || ends(name, [".mp4", ".webm", ".mov", ".m4v", ".mkv"])) return "video";
  if (mime.startsWith("audio/") || ends(name, [".mp3", ".wav", ".ogg", ".m4a", ".aac", ".flac"])) return "audio";
  return "none";
}
