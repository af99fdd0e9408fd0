// The list of a card page: nothing until the first reply, the newest reply only, and a failure
// shown with the list taken as empty.
import { useState } from "react";
import { error_text } from "../rest/error_text";
import { use_latest_read } from "./use_latest_read";

export function use_page_list<T>(read: () => Promise<T[]>, fallback: string) {
  const [items, setItems] = useState<T[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = use_latest_read();
  const load = (): void => {
    const still_wanted = latest.begin();
    read().then(
      (found) => {
        if (!still_wanted()) return;
        setError(null);
        setItems(found);
      },
      (failure: unknown) => {
        if (!still_wanted()) return;
        setError(error_text(failure, fallback));
        setItems([]);
      },
    );
  };
  return { items, error, setError, load };
}
