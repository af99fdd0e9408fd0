import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DriveFile, DuplicateReport, StorageBreakdown } from "../../lib/api/records";
import { FreeUpSpaceDialog, usage_line } from "./FreeUpSpaceDialog";
import { StorageMeter, ring_background } from "./StorageMeter";
import { reclaim_question } from "./use_cleanup";
import { deferred, flush } from "../../lib/testing/deferred";

const api = vi.hoisted(() => ({
  get_storage_breakdown: vi.fn(),
  list_biggest_files: vi.fn(),
  find_duplicates: vi.fn(),
  reclaim_duplicates: vi.fn(),
  trash_file: vi.fn(),
  confirm_native: vi.fn(),
  open_url: vi.fn(),
}));
vi.mock("../../lib/api/cleanup", () => ({
  get_storage_breakdown: api.get_storage_breakdown,
  list_biggest_files: api.list_biggest_files,
  find_duplicates: api.find_duplicates,
  reclaim_duplicates: api.reclaim_duplicates,
}));
vi.mock("../../lib/api/trash", () => ({ trash_file: api.trash_file }));
vi.mock("../../lib/host/services", () => ({ confirm_native: api.confirm_native }));
vi.mock("../../lib/host/bridge", () => ({ open_url: api.open_url }));


const breakdown = (bytes: number[] = [0, 0, 0, 0]): StorageBreakdown => ({
  used: bytes.reduce((a, b) => a + b, 0),
  byType: (["pdf", "image", "doc", "other"] as const).map((key, i) => ({ key, label: key.toUpperCase(), count: bytes[i]! > 0 ? 1 : 0, bytes: bytes[i]! })),
});
const file = (id: string, size: number) => ({ id, name: `${id}.bin`, size }) as DriveFile;
const report = (change: Partial<DuplicateReport> = {}): DuplicateReport => ({
  isPro: true,
  groups: [
    {
      files: [
        { id: "old", name: "a.jpg", keep: true },
        { id: "c1", name: "a (1).jpg", keep: false },
        { id: "c2", name: "a (2).jpg", keep: false },
      ],
      size: 2048,
      wasted: 4096,
    },
    { files: [{ id: "k1", name: "k.txt", keep: true }, { id: "k2", name: "k2.txt", keep: true }], size: 10, wasted: 10 },
  ],
  totalWasted: 4106,
  sets: 2,
  ...change,
});

beforeEach(() => {
  vi.resetAllMocks();
  api.get_storage_breakdown.mockResolvedValue(breakdown([100, 0, 0, 0]));
  api.list_biggest_files.mockResolvedValue([file("big", 900), file("small", 10)]);
  api.find_duplicates.mockResolvedValue(report());
  api.open_url.mockResolvedValue(undefined);
});
afterEach(cleanup);

async function open_dialog(onChanged = vi.fn(), usage = { used: 500, limit: 1000 }) {
  render(<FreeUpSpaceDialog usage={usage} onClose={vi.fn()} onChanged={onChanged} />);
  await flush();
  return onChanged;
}
const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));

describe("FreeUpSpaceDialog", () => {
  it("reads the breakdown again when the window's figures change, not before", async () => {
    const { rerender } = render(<FreeUpSpaceDialog usage={{ used: 500, limit: 1000 }} onClose={vi.fn()} onChanged={vi.fn()} />);
    await flush();
    expect(api.get_storage_breakdown).toHaveBeenCalledTimes(1);
    api.get_storage_breakdown.mockResolvedValue(breakdown([100, 300, 0, 0]));
    rerender(<FreeUpSpaceDialog usage={{ used: 800, limit: 1000 }} onClose={vi.fn()} onChanged={vi.fn()} />);
    await flush();
    expect(api.get_storage_breakdown).toHaveBeenCalledTimes(2);
    expect(screen.getByText("300 B")).toBeTruthy();
  });

  it("shows each failed tab's own text instead of Loading… for ever", async () => {
    api.list_biggest_files.mockRejectedValue(new Error("Could not load the largest files."));
    api.find_duplicates.mockRejectedValue(new Error("Could not find duplicates."));
    await open_dialog();
    tab("Largest files");
    expect(screen.getByText("Could not load the largest files.")).toBeTruthy();
    tab("Duplicates");
    expect(screen.getByText("Could not find duplicates.")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("reclaims the copies the service does not keep, then reloads and tells the window", async () => {
    api.confirm_native.mockResolvedValue(true);
    const reply = deferred<unknown>();
    api.reclaim_duplicates.mockReturnValue(reply.promise);
    const onChanged = await open_dialog();
    tab("Duplicates");
    expect(screen.getByText("About 4.0 KB reclaimable across 2 sets. The oldest copy in each set is kept.")).toBeTruthy();
    expect(screen.getByText("3 copies · 2.0 KB each")).toBeTruthy();
    const [first, all_kept] = screen.getAllByRole("button", { name: "Reclaim" });
    fireEvent.click(all_kept!);
    await flush();
    expect(api.confirm_native).not.toHaveBeenCalled();

    fireEvent.click(first!);
    await flush();
    expect(api.confirm_native).toHaveBeenCalledWith("Move 2 duplicate copies to Trash? The oldest copy is kept.", { title: "Reclaim space", kind: "warning" });
    expect(api.reclaim_duplicates).toHaveBeenCalledWith(["c1", "c2"]);
    expect(screen.getAllByRole("button", { name: "Reclaim" }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    reply.resolve({});
    await flush();
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(api.find_duplicates).toHaveBeenCalledTimes(2);
    expect(reclaim_question(1)).toBe("Move 1 duplicate copy to Trash? The oldest copy is kept.");
  });

  it("a reclaim that ends after the dialog closed still tells the window, and loads nothing more", async () => {
    api.confirm_native.mockResolvedValue(true);
    const reply = deferred<unknown>();
    api.reclaim_duplicates.mockReturnValue(reply.promise);
    const onChanged = await open_dialog();
    tab("Duplicates");
    fireEvent.click(screen.getAllByRole("button", { name: "Reclaim" })[0]!);
    await flush();
    cleanup();
    reply.resolve({});
    await flush();
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(api.find_duplicates).toHaveBeenCalledTimes(1);
  });

  it("a refused reclaim shows its text and sends nothing after No", async () => {
    api.confirm_native.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    api.reclaim_duplicates.mockRejectedValue(new Error("Could not reclaim space."));
    const onChanged = await open_dialog();
    tab("Duplicates");
    fireEvent.click(screen.getAllByRole("button", { name: "Reclaim" })[0]!);
    await flush();
    expect(api.reclaim_duplicates).not.toHaveBeenCalled();
    fireEvent.click(screen.getAllByRole("button", { name: "Reclaim" })[0]!);
    await flush();
    expect(screen.getByText("Could not reclaim space.")).toBeTruthy();
    expect(onChanged).not.toHaveBeenCalled();
  });

  it("a trashed largest file leaves the list before the reload answers", async () => {
    api.confirm_native.mockResolvedValue(true);
    api.trash_file.mockResolvedValue(undefined);
    const onChanged = await open_dialog();
    api.list_biggest_files.mockReturnValue(new Promise(() => undefined));
    tab("Largest files");
    fireEvent.click(screen.getAllByRole("button", { name: "Move to Trash" })[0]!);
    await flush();
    expect(api.confirm_native.mock.calls[0]).toEqual([
      "Move “big.bin” to Trash? It still counts toward storage until you empty the Trash.",
      { title: "Move to Trash", kind: "warning" },
    ]);
    expect(api.trash_file).toHaveBeenCalledWith("big");
    expect(screen.queryByText("big.bin")).toBeNull();
    expect(screen.getByText("small.bin")).toBeTruthy();
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ isPro: false, sets: 0, groups: [], totalWasted: 0 }, "No duplicate files found.", false],
    [{ isPro: false, sets: 1, groups: [], totalWasted: 2048 }, "Found 1 set of duplicate files wasting about 2.0 KB.", true],
    [{ isPro: true, sets: 0, groups: [], totalWasted: 0 }, "No duplicate files found.", false],
  ])("a report %o reads %j", async (change, text, pro_button) => {
    api.find_duplicates.mockResolvedValue(report(change));
    await open_dialog();
    tab("Duplicates");
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Reclaim with Pro ↗" }) !== null).toBe(pro_button);
  });

  it("paints each category in the meter's colour", async () => {
    api.get_storage_breakdown.mockResolvedValue(breakdown([100, 200, 300, 400]));
    await open_dialog();
    const swatches = Array.from(document.querySelectorAll<HTMLElement>(".fs-swatch")).map((swatch) => swatch.style.background);
    expect(swatches).toEqual(["pdf", "image", "doc", "other"].map((key) => `var(--cat-${key})`));
    const segments = Array.from(document.querySelectorAll<HTMLElement>(".fs-seg")).map((segment) => segment.style.background);
    expect(segments).toEqual(swatches);
  });

  it("the usage line rounds and caps its share, 0 % without a limit", () => {
    expect(usage_line({ used: 512, limit: 1024 })).toBe("512 B of 1.0 KB used (50%).");
    expect(usage_line({ used: 5, limit: 0 })).toBe("5 B of 0 B used (0%).");
    expect(usage_line({ used: 3000, limit: 1024 })).toBe("2.9 KB of 1.0 KB used (100%).");
  });
});

describe("StorageMeter", () => {
  it("offers Clean up only when something is used, and a ring of rest colour without category bytes", () => {
    const { rerender } = render(<StorageMeter usage={{ used: 0, limit: 1024 }} breakdown={breakdown()} onChanged={vi.fn()} />);
    expect(screen.queryByRole("button", { name: "Clean up" })).toBeNull();
    expect(screen.getByText("1.0 KB free")).toBeTruthy();
    expect(ring_background({ used: 0, limit: 1024 }, breakdown())).toBe("var(--meter-rest)");
    expect(ring_background({ used: 9, limit: 0 }, breakdown([9, 0, 0, 0]))).toBe("var(--meter-rest)");
    expect(screen.queryByText("PDF")).toBeNull();

    rerender(<StorageMeter usage={{ used: 2048, limit: 1024 }} breakdown={breakdown([2048, 0, 0, 0])} onChanged={vi.fn()} />);
    expect(screen.getByText("0 B free")).toBeTruthy();
    expect(screen.getByText("PDF")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clean up" }));
    expect(screen.getByRole("dialog", { name: "Free up space" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Upgrade storage" }));
    expect(api.open_url).toHaveBeenCalledWith(expect.stringMatching(/\/files$/));
  });
});
