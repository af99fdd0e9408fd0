// How a cloud item's name reaches the screen and the save dialog. Names come from the service
// and from whoever uploaded the file, so they may carry text meant to mislead.

// Embeddings, overrides and isolates reorder what follows them: "invoice\u202Efdp.exe" would
// read as "invoiceexe.pdf". Each one is shown as a replacement character instead, so the rest
// reads in its real order and the reader sees that something was there.
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

export function shown_name(name: string): string {
  return name.replace(BIDI_CONTROLS, "\uFFFD");
}

// The name a save dialog suggests for a cloud item: only its last part, so a name holding "/"
// never points the dialog at another folder. Nothing is suggested for "." or "..".
export function save_name(name: string): string {
  const last = name.slice(name.lastIndexOf("/") + 1);
  return last === "." || last === ".." ? "" : last;
}
