// How a cloud item's name reaches the screen and the save dialog. Names come from the service
// and from whoever uploaded the file, so they may carry text meant to mislead.

// Embeddings, overrides and isolates reorder what follows them: "invoice\u202Efdp.exe" would
// read as "invoiceexe.pdf". Zero-width characters and direction marks show nothing at all:
// "rep\u200B.pdf" would pass for "rep.pdf" beside it, and a mark can still move neighbouring
// text. Each one is shown as a replacement character instead, so the rest reads in its real
// order and the reader sees that something was there.
const HIDDEN_OR_REORDERING = /[\u202A-\u202E\u2066-\u2069\u200B-\u200F\u2060\uFEFF\u061C]/g;

export function shown_name(name: string): string {
  return name.replace(HIDDEN_OR_REORDERING, "\uFFFD");
}

// The name a save dialog suggests for a cloud item: only its last part, so a name holding "/"
// never points the dialog at another folder, and shown as on screen, so the file it makes cannot
// pass for another. Nothing is suggested for "." or "..".
export function save_name(name: string): string {
  const last = name.slice(name.lastIndexOf("/") + 1);
  return last === "." || last === ".." ? "" : shown_name(last);
}
