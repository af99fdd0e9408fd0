// The web host's public pages: a shared item at /s/{token} (its password asked when it has one)
// and the upload page of a file request at /r/{token}, for people without an account.
import { hashMatches } from "./accounts.ts";
import { hasExpired, type LinkRecord } from "./collab_state.ts";
import { storeContent, typeOfName } from "./content.ts";
import { HttpError, readBody, reply, type Exchange } from "./http.ts";
import { boundaryOf, parseMultipart } from "./multipart_form.ts";
import { presign } from "./presign.ts";
import { filesLeft } from "./routes/file_requests.ts";
import { persist, type Service } from "./service.ts";
import { addItem, checkQuota, children } from "./storage.ts";
import { checkName } from "./validate.ts";
import type { Item } from "./state.ts";

const UPLOAD_LIMIT = 64 << 20;

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(ex: Exchange, status: number, title: string, body: string): void {
  const html = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
    `<body><main><h1>${escapeHtml(title)}</h1>${body}</main></body></html>`;
  reply(ex, status, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" }, html);
}

function liveItem(svc: Service, link: LinkRecord): Item | null {
  const item = svc.state.items[link.itemId];
  return item && !item.deleted && item.accountId === link.accountId ? item : null;
}

function downloadLink(svc: Service, file: Item): string {
  const ttl = svc.state.accounts[file.accountId]?.urlTtlSeconds ?? 3600;
  return `<a href="${escapeHtml(presign(svc, "GET", file.contentKey!, ttl))}">Download ${escapeHtml(file.name)}</a>`;
}

function showItem(svc: Service, ex: Exchange, item: Item): void {
  if (item.type === "file") {
    page(ex, 200, item.name, `<p>${item.size} bytes</p><p>${downloadLink(svc, item)}</p>`);
    return;
  }
  const owner = svc.state.accounts[item.accountId]!;
  const rows = children(svc, owner, item.id).map((child) =>
    `<li>${child.type === "file" ? downloadLink(svc, child) : `${escapeHtml(child.name)}/`}</li>`);
  page(ex, 200, item.name, rows.length === 0 ? "<p>This folder is empty.</p>" : `<ul>${rows.join("")}</ul>`);
}

const PASSWORD_FORM =
  `<form method="post"><label>Password <input type="password" name="password" autofocus></label> <button type="submit">Open</button></form>`;

async function sharedItemPage(svc: Service, ex: Exchange, token: string): Promise<void> {
  const link = Object.values(svc.state.collab.links).find((l) => l.token === token);
  const item = link ? liveItem(svc, link) : null;
  if (!link || !item) return page(ex, 404, "Link not found", "<p>This link does not exist or sharing was stopped.</p>");
  if (hasExpired(svc, link.expiresAt)) return page(ex, 410, "Link expired", "<p>This link has expired.</p>");
  if (link.passwordHash !== null) {
    if (ex.method !== "POST") return page(ex, 401, "Password required", `<p>This link is protected by a password.</p>${PASSWORD_FORM}`);
    const form = new URLSearchParams((await readBody(ex, 1 << 16)).toString("utf8"));
    if (!hashMatches(link.passwordHash, form.get("password") ?? "")) {
      return page(ex, 401, "Password required", `<p>Wrong password.</p>${PASSWORD_FORM}`);
    }
  }
  showItem(svc, ex, item);
}

const UPLOAD_FORM =
  `<form method="post" enctype="multipart/form-data"><label>Files <input type="file" name="files" multiple></label> ` +
  `<button type="submit">Upload</button></form>`;

async function uploadPage(svc: Service, ex: Exchange, token: string): Promise<void> {
  const request = Object.values(svc.state.collab.fileRequests).find((r) => r.token === token);
  if (!request) return page(ex, 404, "Link not found", "<p>This upload link does not exist.</p>");
  const title = request.title ?? "Upload files";
  const closed = () => page(ex, 410, title, "<p>This upload link is no longer accepting files.</p>");
  if (filesLeft(svc, request) === 0) return closed();
  if (ex.method !== "POST") return page(ex, 200, title, `<p>Choose the files to send. No account needed.</p>${UPLOAD_FORM}`);

  const boundary = boundaryOf(ex.req.headers["content-type"]);
  const parts = boundary ? parseMultipart(await readBody(ex, UPLOAD_LIMIT), boundary) : null;
  if (!parts) throw new HttpError(400, "The upload must be a multipart form");
  const files = parts.filter((p) => p.name === "files" && p.filename !== null && p.filename !== "");
  if (files.length === 0) return page(ex, 400, title, `<p>Choose at least one file.</p>${UPLOAD_FORM}`);
  // Counted again now that the body is in: other uploads may have filled the request meanwhile.
  const left = filesLeft(svc, request);
  if (left === 0) return closed();
  if (files.length > left) return page(ex, 400, title, `<p>This link takes ${left} more file${left === 1 ? "" : "s"}.</p>${UPLOAD_FORM}`);
  const owner = svc.state.accounts[request.accountId]!;
  for (const file of files) checkName(file.filename!);
  checkQuota(svc, owner, files.reduce((sum, f) => sum + f.data.length, 0));
  for (const file of files) {
    const mimeType = file.contentType && file.contentType !== "application/octet-stream" ? file.contentType : typeOfName(file.filename!);
    const contentKey = storeContent(svc, owner, file.data, mimeType);
    addItem(svc, owner, { type: "file", name: file.filename!, parentId: request.folderId, size: file.data.length, mimeType, contentKey });
  }
  request.uploadCount += files.length;
  persist(svc);
  page(ex, 200, title, `<p>Uploaded ${files.length} file${files.length === 1 ? "" : "s"}. Thank you!</p>`);
}

/** True when the request was one of these pages. */
export async function handlePublicPage(svc: Service, ex: Exchange): Promise<boolean> {
  const match = /^\/(s|r)\/([A-Za-z0-9_-]+)$/.exec(ex.url.pathname);
  if (!match || (ex.method !== "GET" && ex.method !== "POST")) return false;
  if (match[1] === "s") await sharedItemPage(svc, ex, match[2]!);
  else await uploadPage(svc, ex, match[2]!);
  return true;
}
