// The storage meter's figures: used bytes and the files by kind.
import { authenticate } from "../accounts.ts";
import { replyJson } from "../http.ts";
import { liveItems, usedBytes } from "../storage.ts";
import type { Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

type Kind = "pdf" | "image" | "doc" | "other";

const KINDS: { key: Kind; label: string }[] = [
  { key: "pdf", label: "PDFs" },
  { key: "image", label: "Images" },
  { key: "doc", label: "Documents" },
  { key: "other", label: "Other" },
];

const IMAGE_EXT = /\.(png|jpe?g|gif|webp|bmp|svg|heic|heif|avif|tiff?)$/;
const DOC_EXT = /\.(docx?|xlsx?|pptx?|txt|rtf|odt|ods|odp|csv|md)$/;
const DOC_MIME = /msword|ms-excel|ms-powerpoint|officedocument|opendocument|rtf/;

export function kindOf(file: Pick<Item, "name" | "mimeType">): Kind {
  const mime = (file.mimeType ?? "").toLowerCase();
  const name = file.name.toLowerCase();
  if (mime === "application/pdf" || name.endsWith(".pdf")) return "pdf";
  if (mime.startsWith("image/") || IMAGE_EXT.test(name)) return "image";
  if (DOC_MIME.test(mime) || mime.startsWith("text/") || DOC_EXT.test(name)) return "doc";
  return "other";
}

async function breakdown({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const rows = KINDS.map((kind) => ({ ...kind, count: 0, bytes: 0 }));
  for (const item of liveItems(svc, account.id)) {
    if (item.type !== "file") continue;
    const row = rows.find((r) => r.key === kindOf(item))!;
    row.count += 1;
    row.bytes += item.size;
  }
  replyJson(ex, 200, { used: usedBytes(svc, account.id), byType: rows });
}

export const breakdownRoutes: Route[] = [{ method: "GET", pattern: "/storage/breakdown", handler: breakdown }];
