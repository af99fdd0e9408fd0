import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DriveFolder, FileVersionList, FolderListing } from "../../lib/api/records";
import { FilePreviewDialog } from "./FilePreviewDialog";
import { MoveItemsDialog } from "./MoveItemsDialog";
import { NamePromptDialog } from "./NamePromptDialog";
import { preview_kind } from "./preview_kind";
import { VersionHistoryDialog } from "./VersionHistoryDialog";
import { format_date_time } from "../../lib/ui/format";
import { deferred, flush } from "../../lib/testing/deferred";

const api = vi.hoisted(() => ({
  browse: vi.fn(),
  get_download_url: vi.fn(),
  list_versions: vi.fn(),
  restore_version: vi.fn(),
  delete_version: vi.fn(),
}));
vi.mock("../../lib/api/files", () => ({ browse: api.browse, get_download_url: api.get_download_url }));
vi.mock("../../lib/api/versions", () => ({ list_versions: api.list_versions, restore_version: api.restore_version, delete_version: api.delete_version }));


beforeEach(() => vi.resetAllMocks());
afterEach(cleanup);

describe("NamePromptDialog", () => {
  function open(initial = "") {
    const onConfirm = vi.fn();
    render(<NamePromptDialog title="Rename" confirmLabel="Save" initial={initial} onConfirm={onConfirm} onClose={vi.fn()} />);
    return { onConfirm, field: screen.getByPlaceholderText("Name") as HTMLInputElement, save: screen.getByRole("button", { name: "Save" }) };
  }

  it("hands over the trimmed name with Enter, which goes no further, and the button", () => {
    const { onConfirm, field, save } = open("  report.pdf ");
    expect(fireEvent.keyDown(field, { key: "Enter" })).toBe(false);
    fireEvent.click(save);
    expect(onConfirm.mock.calls).toEqual([["report.pdf"], ["report.pdf"]]);
  });

  // The service counts UTF-8 bytes (128 × "é" is 256 of them, 85 × "€" 255) and refuses "/",
  // control characters, "." and "..": each is said in the dialog, which keeps the typed name.
  const LONG = "This name is too long.";
  const CHARACTERS = 'A name cannot contain "/" or control characters.';
  const DOTS = 'A name cannot be "." or "..".';
  it.each([
    ["blanks", "   ", null],
    ["255 letters", "a".repeat(255), ""],
    ["128 × é", "é".repeat(128), LONG],
    ["127 × é and a letter", "é".repeat(127) + "a", ""],
    ["85 × €", "€".repeat(85), ""],
    ["64 emoji", "😀".repeat(64), LONG],
    ["a slash", "Q3/Q4 report.pdf", CHARACTERS],
    ["a tab", "a\tb.txt", CHARACTERS],
    ["a backslash", "a\\b.txt", ""],
    ["two dots", "..", DOTS],
    ["three dots", "...", ""],
  ])("%s", (_, name, said) => {
    const { onConfirm, field, save } = open(name);
    const ok = said === "";
    expect(save).toHaveProperty("disabled", !ok);
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.click(save);
    expect(onConfirm).toHaveBeenCalledTimes(ok ? 2 : 0);
    expect(field.value).toBe(name);
    expect(screen.queryByText(/^(This name|A name)/)?.textContent ?? null).toBe(said || null);
  });

  it("takes 255 characters, not 256, and starts with its text selected", () => {
    const { field } = open("notes.txt");
    expect(field.maxLength).toBe(255);
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 9]);
  });
});

describe("MoveItemsDialog", () => {
  const folder = (id: string): DriveFolder => ({ id, name: id, shared: false, createdAt: "" });
  const listing = (...ids: string[]): FolderListing => ({ folders: ids.map(folder), files: [] });

  it("hides excluded folders at every level, cuts the path at a crumb and picks null at the root", async () => {
    api.browse.mockImplementation(async (id: string | null) => (id === null ? listing("A", "moving") : listing("B", "moving2")));
    const onPick = vi.fn();
    render(<MoveItemsDialog count={2} excludeFolderIds={["moving", "moving2"]} onClose={vi.fn()} onPick={onPick} />);
    expect(screen.getByRole("heading").textContent).toBe("Move 2 items");
    await flush();
    expect(screen.queryByRole("button", { name: /moving/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /^A$/ }));
    await flush();
    expect(screen.queryByRole("button", { name: /moving2/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Move here (A)" }));
    expect(onPick).toHaveBeenLastCalledWith("A");
    fireEvent.click(screen.getByRole("button", { name: "My files" }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Move here (My files)" }));
    expect(onPick).toHaveBeenLastCalledWith(null);
  });

  it("drops a superseded listing: a late reply never lands under another crumb", async () => {
    const b_reply = deferred<FolderListing>();
    const a_again = deferred<FolderListing>();
    let a_reads = 0;
    api.browse.mockImplementation((id: string | null) => {
      if (id === null) return Promise.resolve(listing("A"));
      if (id === "A") return (a_reads += 1) === 1 ? Promise.resolve(listing("B")) : a_again.promise;
      return b_reply.promise;
    });
    render(<MoveItemsDialog count={1} excludeFolderIds={[]} onClose={vi.fn()} onPick={vi.fn()} />);
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /^A$/ }));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /^B$/ }));
    fireEvent.click(screen.getByRole("button", { name: "A" }));
    b_reply.resolve(listing("inside-B"));
    await flush();
    expect(screen.queryByText("inside-B")).toBeNull();
    expect(screen.getByText("Loading…")).toBeTruthy();
    a_again.resolve(listing("B"));
    await flush();
    expect(screen.getByRole("button", { name: /^B$/ })).toBeTruthy();
  });

  it("a failed listing reads as no subfolders", async () => {
    api.browse.mockRejectedValue(new Error("Could not browse."));
    render(<MoveItemsDialog count={1} excludeFolderIds={[]} onClose={vi.fn()} onPick={vi.fn()} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await flush();
    expect(screen.getByText("No subfolders here.")).toBeTruthy();
  });
});

describe("FilePreviewDialog", () => {
  it.each([
    ["photo.HEIC", "image/heic", "image"],
    ["x.svg", "", "image"],
    ["scan", "application/pdf", "pdf"],
    ["doc.PDF", undefined, "none"],
    ["invoice.pdf", "text/html", "none"],
    ["clip", "video/mp4", "video"],
    ["song.FLAC", undefined, "audio"],
    ["data.heic", undefined, "none"],
    ["IMAGE/png", "Image/png", "none"],
  ])("%s (%s) shows as %s", (name, mimeType, kind) => {
    expect(preview_kind({ name, mimeType })).toBe(kind);
  });

  const file = (name: string, mimeType?: string) => ({ id: name, name, size: 1, mimeType, createdAt: "", starred: false, shared: false });

  it("draws each viewer from the download address", async () => {
    api.get_download_url.mockResolvedValue({ url: "http://127.0.0.1:9/obj" });
    const { container, rerender } = render(<FilePreviewDialog file={file("a.png")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await flush();
    expect(container.querySelector("img")?.getAttribute("src")).toBe("http://127.0.0.1:9/obj");
    rerender(<FilePreviewDialog file={file("a.pdf", "application/pdf")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    expect(container.querySelector("iframe")?.getAttribute("title")).toBe("a.pdf");
    rerender(<FilePreviewDialog file={file("invoice.pdf", "text/html")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    expect(container.querySelector("iframe")).toBeNull();
    expect(screen.getByText("Preview isn’t available for this file type. Use Download to open it.")).toBeTruthy();
    rerender(<FilePreviewDialog file={file("a.bin")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    expect(screen.getByText("Preview isn’t available for this file type. Use Download to open it.")).toBeTruthy();
  });

  it("Left and Right show the view's previous and next file, but seek inside a player", () => {
    api.get_download_url.mockReturnValue(new Promise(() => undefined));
    const files = [file("a.png"), file("b.mp4", "video/mp4"), file("c.png")];
    const onShow = vi.fn();
    render(<FilePreviewDialog file={files[1]!} files={files} onShow={onShow} onClose={vi.fn()} onDownload={vi.fn()} />);
    const dialog = screen.getByRole("dialog");
    fireEvent.keyDown(dialog, { key: "ArrowRight" });
    fireEvent.keyDown(dialog, { key: "ArrowLeft" });
    const player = document.createElement("video");
    dialog.appendChild(player);
    fireEvent.keyDown(player, { key: "ArrowRight" });
    expect(onShow.mock.calls.map(([shown]) => shown.name)).toEqual(["c.png", "a.png"]);
  });

  it("has nothing to show before the first file or after the last", () => {
    api.get_download_url.mockReturnValue(new Promise(() => undefined));
    const files = [file("a.png"), file("b.png")];
    const onShow = vi.fn();
    const { rerender } = render(<FilePreviewDialog file={files[0]!} files={files} onShow={onShow} onClose={vi.fn()} onDownload={vi.fn()} />);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowLeft" });
    rerender(<FilePreviewDialog file={files[1]!} files={files} onShow={onShow} onClose={vi.fn()} onDownload={vi.fn()} />);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowRight" });
    expect(onShow).not.toHaveBeenCalled();
  });

  it("shows its failure text, and ignores a reply for the file it has left", async () => {
    const first = deferred<{ url: string }>();
    api.get_download_url.mockReturnValueOnce(first.promise).mockRejectedValueOnce(new Error("nope"));
    const { rerender } = render(<FilePreviewDialog file={file("a.png")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    rerender(<FilePreviewDialog file={file("b.png")} files={[]} onShow={vi.fn()} onClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    first.resolve({ url: "http://127.0.0.1:9/old" });
    await flush();
    expect(screen.getByText("Could not load a preview for this file.")).toBeTruthy();
  });
});

describe("VersionHistoryDialog", () => {
  const versions: FileVersionList = {
    retentionDays: 30,
    current: { size: 2048, updatedAt: "2024-05-02T00:00:00Z" },
    versions: [
      { id: "v1", size: 1024, versionedAt: "2024-05-01T00:00:00Z", name: "a.txt", label: "Before edit" },
      { id: "v2", size: 512, versionedAt: "2024-04-01T00:00:00Z", name: "a.txt" },
    ],
  };
  const open = () => {
    const onChanged = vi.fn();
    const onDownload = vi.fn();
    render(<VersionHistoryDialog file={{ id: "f", name: "a.txt" }} onClose={vi.fn()} onChanged={onChanged} onDownload={onDownload} />);
    return { onChanged, onDownload };
  };
  const row = (n: number) => screen.getAllByRole("group")[n]!;
  const button = (n: number, name: string) => Array.from(row(n).querySelectorAll("button")).find((b) => b.textContent === name)!;

  it("Restore calls onChanged and reads again; Delete reads again without it", async () => {
    api.list_versions.mockResolvedValue(versions);
    api.restore_version.mockResolvedValue(undefined);
    api.delete_version.mockResolvedValue(undefined);
    const { onChanged } = open();
    await flush();
    expect(screen.getByText(/Kept for 30 days/)).toBeTruthy();
    fireEvent.click(button(0, "Restore"));
    await flush();
    expect(api.restore_version).toHaveBeenCalledWith("f", "v1");
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(api.list_versions).toHaveBeenCalledTimes(2);
    fireEvent.click(button(1, "Delete"));
    await flush();
    expect(api.delete_version).toHaveBeenCalledWith("f", "v2");
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(api.list_versions).toHaveBeenCalledTimes(3);
  });

  it("marks only the busy version, and shows a failure in its error line", async () => {
    api.list_versions.mockResolvedValue(versions);
    const restore = deferred<void>();
    api.restore_version.mockReturnValue(restore.promise);
    open();
    await flush();
    fireEvent.click(button(0, "Restore"));
    expect(button(0, "Restore").disabled).toBe(true);
    expect(button(0, "Delete").disabled).toBe(true);
    expect(button(1, "Restore").disabled).toBe(false);
    restore.reject(new Error("That version has expired."));
    await flush();
    expect(screen.getByText("That version has expired.")).toBeTruthy();
    expect(button(0, "Restore").disabled).toBe(false);
  });

  it("a first read that fails shows its error, not Loading… for ever", async () => {
    api.list_versions.mockRejectedValue(new Error("Versions are down"));
    open();
    await flush();
    expect(screen.getByText("Versions are down")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("two versions of one day are told apart by their time", async () => {
    api.list_versions.mockResolvedValue({
      ...versions,
      versions: [
        { id: "v1", size: 1, versionedAt: "2024-05-01T09:05:00", name: "a.txt" },
        { id: "v2", size: 1, versionedAt: "2024-05-01T17:40:00", name: "a.txt" },
      ],
    });
    open();
    await flush();
    const [morning, evening] = [row(0).querySelector(".version-date")!.textContent, row(1).querySelector(".version-date")!.textContent];
    expect(morning).not.toBe(evening);
    expect(morning).toMatch(/9:05/);
    expect(evening).toMatch(/5:40|17:40/);
  });

  // A rename moves the file's updatedAt; its content is as old as the newest kept version (the
  // replacement that kept it wrote the current content), or as the file when none was kept.
  it.each([
    ["with kept versions", versions.versions, "2024-05-01T09:05:00"],
    ["with none", [], "2024-03-01T08:15:00"],
  ])("Current shows when its content was written, not a later rename, %s", async (_case, kept, written) => {
    api.list_versions.mockResolvedValue({ ...versions, current: { size: 2048, updatedAt: "2024-06-09T22:40:00" }, versions: kept.map((v, i) => (i === 0 ? { ...v, versionedAt: written } : v)) });
    render(<VersionHistoryDialog file={{ id: "f", name: "a.txt", createdAt: "2024-03-01T08:15:00" }} onClose={vi.fn()} onChanged={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    const current = screen.getByText("Current").closest(".version-row")!.textContent!;
    expect(current).toContain(format_date_time(written));
    expect(current).not.toContain(format_date_time("2024-06-09T22:40:00"));
  });

  it("hands a version to onDownload and stays open", async () => {
    api.list_versions.mockResolvedValue(versions);
    const { onDownload } = open();
    await flush();
    fireEvent.click(button(1, "Download"));
    expect(onDownload).toHaveBeenCalledWith(versions.versions[1]);
    expect(screen.getByRole("dialog", { name: "Version history" })).toBeTruthy();
  });
});
