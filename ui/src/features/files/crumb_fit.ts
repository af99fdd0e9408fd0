// How many folders of a long path give way to "…" so the path fits its bar: the ones nearest the
// top go first, the current folder never. Measured, since names have any width.
import { useLayoutEffect, useState, type RefObject } from "react";

// The crumbs, none of which shrinks while a folder is left to fold, overflow their bar.
function cramped(crumbs: HTMLElement): boolean {
  return crumbs.scrollWidth > crumbs.clientWidth;
}

// The bar's width, which the window and the rail set; the crumbs' own width follows what they show.
function use_bar_width(crumbs: RefObject<HTMLElement>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const bar = crumbs.current?.parentElement;
    if (!bar || typeof ResizeObserver !== "function") return;
    const resized = new ResizeObserver(() => setWidth(Math.round(bar.clientWidth)));
    resized.observe(bar);
    return () => resized.disconnect();
  }, []);
  return width;
}

export function use_crumb_fit(crumbs: RefObject<HTMLElement>, names: readonly string[]): number {
  const width = use_bar_width(crumbs);
  const key = `${width}\0${names.join("\0")}`;
  const [fit, setFit] = useState({ key: "", hidden: 0 });
  const hidden = fit.key === key ? fit.hidden : 0;
  // Each step lays out again before the window paints, so no cramped path is ever seen. Measured
  // only when the path or the bar changed: a measure forces a layout, and the window renders often.
  useLayoutEffect(() => {
    const element = crumbs.current;
    if (element && hidden < names.length - 1 && cramped(element)) setFit({ key, hidden: hidden + 1 });
  }, [key, hidden]);
  return hidden;
}
