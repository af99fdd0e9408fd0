import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Toolbar, type ToolbarProps } from "./Toolbar";

afterEach(cleanup);

const none = (): void => undefined;
const props = (query: string, crumbNames: string[]): ToolbarProps => ({
  route: "files",
  signedIn: true,
  query,
  crumbNames,
  onCutBreadcrumb: none,
  onQuery: none,
  onMemoriesSettings: none,
  canAdd: true,
  onNewFolder: none,
  onScan: none,
  onImport: none,
});

describe("the breadcrumbs", () => {
  it("show a folder's invisible and direction characters, in the path and in the way back from a search", () => {
    const { rerender } = render(<Toolbar {...props("", ["Wo\u200Brk", "\u202E2024"])} />);
    expect(screen.getByRole("button", { name: "Wo\uFFFDrk" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "\uFFFD2024", current: "page" })).toBeTruthy();
    rerender(<Toolbar {...props("report", ["Wo\u200Brk", "\u202E2024"])} />);
    expect(screen.getByRole("button", { name: "Back to \uFFFD2024" }).getAttribute("title")).toBe("Back to \uFFFD2024");
  });
});
