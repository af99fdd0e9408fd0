// The object-store address first seen for each picture, kept for the life of the page. The
// service signs a new address on every listing; the web view caches a picture by its address, so
// a new one per visit fetched and decoded every picture again and kept each earlier copy.
// Returning to Photos or Memories therefore shows the picture from the address it had before.
const kept = new Map<string, string>();

export function kept_url(id: string, fresh: string): string {
  const earlier = kept.get(id);
  if (earlier !== undefined) return earlier;
  kept.set(id, fresh);
  return fresh;
}

// A kept address that no longer loads (it expired) gives way to the one just listed.
export function replace_kept_url(id: string, fresh: string): void {
  kept.set(id, fresh);
}

