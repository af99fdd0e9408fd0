import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MemoriesSettings, PhotoPage } from "../../lib/api/records";
import { plays_as_video } from "./MediaPreview";
import { MemoriesPage } from "./MemoriesPage";
import { MemoriesSettingsDialog } from "./MemoriesSettingsDialog";
import { PhotosPage } from "./PhotosPage";
import { deferred, flush } from "../../lib/testing/deferred";

const api = vi.hoisted(() => ({
  list_photos: vi.fn(),
  list_memories: vi.fn(),
  get_memories_settings: vi.fn(),
  save_memories_settings: vi.fn(),
}));
vi.mock("../../lib/api/memories", () => api);


beforeEach(() => vi.resetAllMocks());
afterEach(cleanup);

const photo = (id: string, capturedAt = "2024-03-15T12:00:00Z") => ({ id, name: `${id}.jpg`, mimeType: "image/jpeg", url: `http://objects/${id}`, capturedAt });
const video = (id: string) => ({ ...photo(id), name: `${id}.mp4`, mimeType: "video/mp4" });

describe("PhotosPage", () => {
  it("loads the first page, appends the next with Load more, keeps all on a failed page and hides Load more at the end", async () => {
    const cursor = { ts: "2024-03-15T12:00:00Z", id: "b" };
    const second = deferred<PhotoPage>();
    api.list_photos
      .mockResolvedValueOnce({ items: [photo("a"), photo("b")], nextCursor: cursor })
      .mockRejectedValueOnce(new Error("Could not load your photos."))
      .mockReturnValueOnce(second.promise);
    render(<PhotosPage signedIn onDownload={vi.fn()} />);
    await flush();
    expect(screen.getAllByRole("img").map((img) => img.getAttribute("src"))).toEqual(["http://objects/a", "http://objects/b"]);

    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await flush();
    expect(screen.getAllByRole("img")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(screen.getByRole("button", { name: "Loading…" })).toHaveProperty("disabled", true);
    second.resolve({ items: [photo("c")], nextCursor: null });
    await flush();
    expect(api.list_photos.mock.calls).toEqual([[null], [cursor], [cursor]]);
    expect(screen.getAllByRole("img")).toHaveLength(3);
    expect(screen.getAllByRole("heading")).toHaveLength(1);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("shows a failed first page alone, an empty one as No photos yet, and nothing while signed out", async () => {
    api.list_photos.mockRejectedValueOnce(new Error("Could not load your photos."));
    const { unmount } = render(<PhotosPage signedIn onDownload={vi.fn()} />);
    await flush();
    expect(screen.getByText("Could not load your photos.")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
    unmount();
    api.list_photos.mockResolvedValueOnce({ items: [], nextCursor: null });
    render(<PhotosPage signedIn onDownload={vi.fn()} />);
    await flush();
    expect(screen.getByText("No photos yet")).toBeTruthy();
    cleanup();
    render(<PhotosPage signedIn={false} onDownload={vi.fn()} />);
    expect(screen.getByText("Sign in to see your photos.")).toBeTruthy();
    expect(api.list_photos).toHaveBeenCalledTimes(2);
  });
});

describe("MemoriesPage", () => {
  it("heads a group of one year and one photo in the singular, and opens settings only once loaded", async () => {
    const groups = deferred<unknown>();
    api.list_memories.mockReturnValue(groups.promise);
    api.get_memories_settings.mockReturnValue(new Promise(() => undefined));
    render(<MemoriesPage signedIn settingsOpen onSettingsClose={vi.fn()} onDownload={vi.fn()} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    groups.resolve([
      { key: "k1", yearsAgo: 1, subtitle: "14 December 2025", count: 1, files: [photo("a")] },
      { key: "k3", yearsAgo: 3, subtitle: "14 December 2023", count: 2, files: [photo("b"), photo("c")] },
    ]);
    await flush();
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual(["1 year ago", "3 years ago"]);
    expect(screen.getByText("14 December 2025 · 1 photo")).toBeTruthy();
    expect(screen.getByText("14 December 2023 · 2 photos")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Memories settings" })).toBeTruthy();
  });

  it.each([
    ["videos alone", [video("v1"), video("v2")], "2 videos"],
    ["photos and a video", [photo("a"), video("v1"), photo("b")], "2 photos and 1 video"],
  ])("counts %s as what they are", async (_case, files, counts) => {
    api.list_memories.mockResolvedValue([{ key: "k", yearsAgo: 2, subtitle: "14 December 2024", count: files.length, files }]);
    render(<MemoriesPage signedIn settingsOpen={false} onSettingsClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    expect(screen.getByText(`14 December 2024 · ${counts}`)).toBeTruthy();
  });

  it("shows the memories the settings leave out as soon as a change is saved", async () => {
    const group = (key: string, id: string) => ({ key, yearsAgo: 2, subtitle: key, count: 1, files: [photo(id)] });
    api.list_memories.mockResolvedValueOnce([group("old trip", "a"), group("last summer", "b")]).mockResolvedValueOnce([group("last summer", "b")]);
    api.get_memories_settings.mockResolvedValue({ notify: false, hideBefore: null, excludedFolderIds: [], excludedFolders: [] });
    api.save_memories_settings.mockResolvedValue({ notify: false, hideBefore: "2024-01-01T00:00:00.000Z", excludedFolderIds: [], excludedFolders: [] });
    render(<MemoriesPage signedIn settingsOpen onSettingsClose={vi.fn()} onDownload={vi.fn()} />);
    await flush();
    expect(screen.getByText("old trip · 1 photo")).toBeTruthy();
    const field = screen.getByLabelText("Hide photos before");
    fireEvent.change(field, { target: { value: "2024-01-01" } });
    fireEvent.blur(field);
    await flush();
    expect(screen.queryByText("old trip · 1 photo")).toBeNull();
    expect(screen.getByText("last summer · 1 photo")).toBeTruthy();
  });

  // The preview behaves as My files' does: Left and Right go through the page's items (across
  // the page's sections), Download saves the one shown, and no tile's tooltip floats over it.
  it.each([
    ["Photos", () => api.list_photos.mockResolvedValue({ items: [photo("a", "2024-04-01T00:00:00Z"), photo("b"), photo("c")], nextCursor: null })],
    ["Memories", () => api.list_memories.mockResolvedValue([
      { key: "1", yearsAgo: 1, subtitle: "x", count: 2, files: [photo("a"), photo("b")] },
      { key: "2", yearsAgo: 2, subtitle: "y", count: 1, files: [photo("c")] },
    ])],
  ])("on %s the preview steps with Left and Right, downloads, and hides the tiles' tooltips", async (page, seed) => {
    seed();
    const onDownload = vi.fn();
    render(page === "Photos" ? <PhotosPage signedIn onDownload={onDownload} /> : <MemoriesPage signedIn settingsOpen={false} onSettingsClose={vi.fn()} onDownload={onDownload} />);
    await flush();
    expect(screen.getByRole("button", { name: "b.jpg" }).getAttribute("title")).toBe("b.jpg");
    fireEvent.click(screen.getByRole("button", { name: "b.jpg" }));
    const shown = () => screen.getByRole("dialog").getAttribute("aria-label");
    expect(shown()).toBe("Preview of b.jpg");
    expect(document.querySelectorAll(".ph-tile[title]")).toHaveLength(0);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowRight" });
    expect(shown()).toBe("Preview of c.jpg");
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowRight" });
    expect(shown()).toBe("Preview of c.jpg");
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowLeft" });
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "ArrowLeft" });
    expect(shown()).toBe("Preview of a.jpg");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    expect(onDownload).toHaveBeenCalledWith(expect.objectContaining({ id: "a", name: "a.jpg" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByRole("button", { name: "a.jpg" }).getAttribute("title")).toBe("a.jpg");
  });

  it("takes a name ending in .MOV as a video in the preview while its tile stays a picture", () => {
    const clip = { id: "m", name: "clip.MOV", mimeType: "application/octet-stream", url: "u" };
    expect(plays_as_video(clip)).toBe(true);
    expect(plays_as_video({ ...clip, name: "clip.jpg" })).toBe(false);
  });
});

describe("MemoriesSettingsDialog", () => {
  const settings = (change: Partial<MemoriesSettings> = {}): MemoriesSettings => ({
    notify: true,
    hideBefore: "2020-01-01T00:00:00.000Z",
    excludedFolderIds: ["f1"],
    excludedFolders: [{ id: "f1", name: "Receipts" }],
    ...change,
  });

  async function open(loaded = settings()) {
    api.get_memories_settings.mockResolvedValue(loaded);
    render(<MemoriesSettingsDialog onClose={vi.fn()} />);
    await flush();
    return screen.getByLabelText("Hide photos before") as HTMLInputElement;
  }

  it("saves one date when the field is left or Enter is pressed, not every step of typing a year", async () => {
    api.save_memories_settings.mockImplementation(async (change: Partial<MemoriesSettings>) => settings(change));
    const field = await open();
    expect(field.value).toBe("2020-01-01");
    for (const step of ["0002-05-01", "0020-05-01", "0201-05-01", "2019-05-01"]) fireEvent.change(field, { target: { value: step } });
    expect(api.save_memories_settings).not.toHaveBeenCalled();
    fireEvent.blur(field);
    await flush();
    expect(api.save_memories_settings.mock.calls).toEqual([[{ hideBefore: "2019-05-01T00:00:00.000Z" }]]);
    expect(field.value).toBe("2019-05-01");

    fireEvent.change(field, { target: { value: "2018-02-03" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await flush();
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    await flush();
    expect(api.save_memories_settings.mock.calls.slice(1)).toEqual([[{ hideBefore: "2018-02-03T00:00:00.000Z" }], [{ hideBefore: null }]]);
    expect(field.value).toBe("");
  });

  it("drops a reply that arrives after a later request was made", async () => {
    const first = deferred<MemoriesSettings>();
    const second = deferred<MemoriesSettings>();
    api.save_memories_settings.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const field = await open();
    fireEvent.change(field, { target: { value: "2010-01-01" } });
    fireEvent.blur(field);
    fireEvent.change(field, { target: { value: "2011-01-01" } });
    fireEvent.keyDown(field, { key: "Enter" });
    second.resolve(settings({ hideBefore: "2011-01-01T00:00:00.000Z" }));
    await flush();
    first.resolve(settings({ hideBefore: "2010-01-01T00:00:00.000Z" }));
    await flush();
    expect(field.value).toBe("2011-01-01");
  });

  it("Show again on the last hidden folder sends an empty list; a failed save keeps the settings and says so", async () => {
    api.save_memories_settings
      .mockRejectedValueOnce(new Error("Could not save your Memories settings."))
      .mockResolvedValueOnce(settings({ excludedFolderIds: [], excludedFolders: [] }))
      .mockResolvedValueOnce(settings({ notify: false, excludedFolderIds: [], excludedFolders: [] }));
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Show again" }));
    await flush();
    expect(screen.getByText("Could not save your Memories settings.")).toBeTruthy();
    expect(screen.getByText("Receipts")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show again" }));
    await flush();
    expect(api.save_memories_settings.mock.calls).toEqual([[{ excludedFolderIds: [] }], [{ excludedFolderIds: [] }]]);
    expect(screen.getByText('No folders are hidden. Use "Hide from Memories" on a folder to leave its photos out.')).toBeTruthy();
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.getByRole("switch")).toHaveProperty("disabled", true);
    await flush();
    expect(api.save_memories_settings).toHaveBeenLastCalledWith({ notify: false });
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("false");
  });
});
