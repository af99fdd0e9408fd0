import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { GridView } from "./GridView";

afterEach(cleanup);

const files = (count: number): DriveFile[] =>
  Array.from({ length: count }, (_, i) => ({ id: `f${i}`, name: `file ${i}.txt`, size: i, createdAt: "", starred: false, shared: false }) as DriveFile);
const folders = (count: number): DriveFolder[] => Array.from({ length: count }, (_, i) => ({ id: `d${i}`, name: `folder ${i}` }) as DriveFolder);
const none = (): void => undefined;

it("draws only the tiles in sight of a large folder, each telling its place among all of them", () => {
  render(
    <GridView
      folders={folders(2)}
      files={files(5_000)}
      selection={new Set()}
      checkboxes={true}
      trash={false}
      onClickItem={none}
      onToggle={none}
      onOpenFolder={none}
      onPreview={none}
      onMenu={none}
      rowButtons={() => []}
    />,
  );
  const tiles = screen.getAllByRole("listitem");
  expect(tiles.length).toBeLessThan(100);
  expect(tiles.slice(0, 3).map((t) => [t.getAttribute("aria-label"), t.getAttribute("aria-posinset")])).toEqual([
    ["folder 0", "1"],
    ["folder 1", "2"],
    ["file 0.txt", "3"],
  ]);
  expect(new Set(tiles.map((t) => t.getAttribute("aria-setsize")))).toEqual(new Set(["5002"]));
  expect(screen.getByText("Files")).toBeTruthy();
});
