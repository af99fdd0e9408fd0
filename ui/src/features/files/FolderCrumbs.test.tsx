import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FolderCrumbs } from "./FolderCrumbs";

// Crumbs of 60 px each, "…" counting as one, in a bar of `room` px: jsdom lays nothing out.
let room = 250;
function lay_out_crumbs(): void {
  room = 250;
  const crumbs = (element: Element): boolean => element.classList.contains("crumbs");
  vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
    return crumbs(this) ? 60 * this.querySelectorAll("button").length : 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return crumbs(this) ? room : 0;
  });
}

beforeEach(lay_out_crumbs);
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("a folder path wider than its bar", () => {
  it("folds the folders nearest the top into …, whose menu goes to each of them", () => {
    const onCut = vi.fn();
    render(<FolderCrumbs names={["A", "B", "C", "D", "E", "F"]} onCut={onCut} />);
    const shown = screen.getAllByRole("button").map((button) => button.textContent);
    expect(shown).toEqual(["My files", "…", "E", "F"]);
    expect(screen.getByRole("button", { name: "F", current: "page" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Folders on the way here" }));
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["A", "B", "C", "D"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "C" }));
    expect(onCut).toHaveBeenCalledWith(3);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("never folds the current folder, and a path that fits folds nothing", () => {
    room = 100;
    const { rerender } = render(<FolderCrumbs names={["A", "B", "C", "D", "E", "F", "G", "H"]} onCut={() => undefined} />);
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["My files", "…", "H"]);
    room = 250;
    rerender(<FolderCrumbs names={["A", "B"]} onCut={() => undefined} />);
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["My files", "A", "B"]);
  });
});
