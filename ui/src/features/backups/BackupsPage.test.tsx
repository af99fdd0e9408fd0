import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import type { BackupSource } from "../../lib/host/records";
import { BackupsPage, type BackupsPageProps } from "./BackupsPage";

afterEach(cleanup);

const source = (id: string, paused: boolean): BackupSource => ({ id, path: `/home/ann/${id}`, name: id, driveRootId: "r", paused, lastRun: 0, fileCount: 0, byteSize: 0 });
const page = (over: Partial<BackupsPageProps>) => {
  const props: BackupsPageProps = { signedIn: true, sources: [], status: new Map(), onAdd: vi.fn(), onBackUpNow: vi.fn(), onRemove: vi.fn(), onTogglePause: vi.fn(), ...over };
  render(<BackupsPage {...props} />);
  return props;
};

it("signed out it only asks to sign in", () => {
  page({ signedIn: false, sources: [source("a", false)] });
  expect(screen.getByText("Sign in to set up backups.").className).toBe("empty");
  expect(screen.queryByText("a")).toBeNull();
});

it("without sources it offers the first folder", () => {
  const props = page({});
  expect(screen.getByText("Nothing backed up yet")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Back up a folder" }));
  expect(props.onAdd).toHaveBeenCalledTimes(1);
  expect(screen.queryByText("Back up now")).toBeNull();
});

it("lists the sources with their count, path and actions", () => {
  const paused = source("Music", true);
  const props = page({ sources: [source("Photos", false), paused] });
  expect(screen.getByText("2 folders").className).toBe("bk-count");
  expect(screen.getByTitle("/home/ann/Music").textContent).toBe("/home/ann/Music");
  expect(screen.getByTitle("Pause").querySelector("svg")?.dataset.icon).toBe("pause");
  expect(screen.getByTitle("Resume").querySelector("svg")?.dataset.icon).toBe("play");
  fireEvent.click(screen.getByTitle("Resume"));
  expect(props.onTogglePause).toHaveBeenCalledWith(paused);
  fireEvent.click(screen.getAllByTitle("Remove from backups (keeps the cloud copy)")[0]!);
  expect(props.onRemove).toHaveBeenCalledWith("Photos");
  fireEvent.click(screen.getByRole("button", { name: "Back up now" }));
  expect(props.onBackUpNow).toHaveBeenCalledTimes(1);
});

// Nothing runs a backup on its own: the page promises only what Back up now and adding a folder do.
it.each([
  ["without sources", [] as BackupSource[]],
  ["with sources", [source("Photos", false)]],
])("%s it says a backup runs when asked, never that it keeps up by itself", (_case, sources) => {
  page({ sources });
  const text = document.body.textContent!;
  expect(text).toContain("again each time you choose Back up now");
  expect(text).not.toMatch(/automatic|as they change/i);
});
