// How a cloud item's name reaches the screen and the save dialog. Names come from the service
// and from whoever uploaded the file, so they may carry text meant to mislead.

// Embeddings, overrides and isolates reorder what follows them: "invoice\u202Efdp.exe" would
// read as "invoiceexe.pdf". Every other default-ignorable code point (zero-width characters,
// direction marks, the soft hyphen, tag characters, variation selectors) shows nothing at all,
// and the Hangul fillers show as blank: "rep\u200B.pdf" or "rep\u3164.pdf" would pass for
// "rep.pdf" beside it, and a mark can still move neighbouring text. Each one is shown as a
// replacement character instead, so the rest reads in its real order and the reader sees that
// something was there. Unicode's own property names them all, the controls that reorder included.
// Two of them are also how emoji are written and stay where they do that: a presentation selector
// right after a pictograph ("\u2764\uFE0F"), and a joiner between pictographs
// ("\u{1F469}\u{1F3FD}\u200D\u{1F4BB}", "\u2764\uFE0F\u200D\u{1F525}"). Anywhere else
// they are as hidden as the rest ("rep\uFE0F.pdf").
const EMOJI_PART = "(?<=[\\p{Extended_Pictographic}\\p{Emoji_Modifier}])[\\uFE0E\\uFE0F]|(?<=[\\p{Extended_Pictographic}\\p{Emoji_Modifier}\\uFE0F])\\u200D(?=\\p{Extended_Pictographic})";
const HIDDEN_OR_REORDERING = new RegExp(`(${EMOJI_PART})|[\\p{Default_Ignorable_Code_Point}\\u115F\\u1160\\u3164\\uFFA0]`, "gu");

export function shown_name(name: string): string {
  return name.replace(HIDDEN_OR_REORDERING, (_, emoji_part: string | undefined) => emoji_part ?? "\uFFFD");
}

// The name a save dialog suggests for a cloud item: only its last part, so a name holding "/"
// never points the dialog at another folder, and shown as on screen, so the file it makes cannot
// pass for another. Nothing is suggested for "." or "..".
export function save_name(name: string): string {
  const last = name.slice(name.lastIndexOf("/") + 1);
  return last === "." || last === ".." ? "" : shown_name(last);
}
