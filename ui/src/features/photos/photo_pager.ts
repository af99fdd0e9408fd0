// The Photos page's pages: which cursor the next request carries, and what a reply changes.
import type { PhotoCursor, PhotoPage } from "../../lib/api/records";

export type PhotoItem = PhotoPage["items"][number];

export interface PagerState {
  items: PhotoItem[];
  cursor: PhotoCursor | null;
  ended: boolean;
  loading: boolean;
  error: string | null;
  loadedOnce: boolean;
}

export const FIRST_PAGE: PagerState = { items: [], cursor: null, ended: false, loading: false, error: null, loadedOnce: false };

// The cursor of the next request (null for the first page), or undefined when none may start.
export function next_request(state: PagerState): PhotoCursor | null | undefined {
  if (state.loading || state.ended) return undefined;
  return state.cursor;
}

export function page_started(state: PagerState): PagerState {
  return { ...state, loading: true, error: null };
}

export function page_arrived(state: PagerState, page: PhotoPage): PagerState {
  const cursor = page.nextCursor ?? null;
  return { ...state, items: [...state.items, ...page.items], cursor, ended: cursor === null, loading: false, loadedOnce: true };
}

// The list and cursor stay, so the same page is asked for again.
export function page_failed(state: PagerState, error: string): PagerState {
  return { ...state, error, loading: false, loadedOnce: true };
}
