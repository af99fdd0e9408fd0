// The part of a long view that is in sight, in the view's own pixels, so the list and the grid
// build only what a person can see (and a margin). The scroller is the list area around them.
import { useLayoutEffect, useState, type RefObject } from "react";

// What a view assumes before it has measured itself (and in a document that lays nothing out).
const FALLBACK_HEIGHT = 800;
const FALLBACK_WIDTH = 960;

export interface InSight {
  top: number;
  bottom: number;
  width: number;
}

export function use_in_sight(body: RefObject<HTMLElement>, changed: unknown): InSight {
  const [sight, setSight] = useState<InSight>({ top: 0, bottom: FALLBACK_HEIGHT, width: FALLBACK_WIDTH });
  useLayoutEffect(() => {
    const element = body.current;
    if (!element) return;
    const scroller = element.closest<HTMLElement>(".listwrap");
    const update = (): void => {
      const view_top = scroller ? scroller.getBoundingClientRect().top : 0;
      const box = element.getBoundingClientRect();
      const offset = box.top - view_top;
      const viewport = (scroller ? scroller.clientHeight : window.innerHeight) || FALLBACK_HEIGHT;
      const next = { top: -offset, bottom: viewport - offset, width: box.width || FALLBACK_WIDTH };
      setSight((prev) => (prev.top === next.top && prev.bottom === next.bottom && prev.width === next.width ? prev : next));
    };
    update();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    // The rail coming and going changes the view's width without a window resize.
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    resized?.observe(element);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      resized?.disconnect();
    };
  }, [changed]);
  return sight;
}
