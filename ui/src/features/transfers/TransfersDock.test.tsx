import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { XferProgress } from "../../lib/host/records";
import { INITIAL_TRANSFERS } from "./transfer_rows";
import { BODY_MAX_PX, ROW_PX, TransfersCorner, TransfersDock } from "./TransfersDock";

afterEach(cleanup);

const row = (id: string, state: string, done = 0, total = 0, kind = "upload"): XferProgress => ({ id, name: `${id}.bin`, kind, done, total, state, error: state === "failed" ? "network" : null });
const actions = () => ({ onToggle: vi.fn(), onClear: vi.fn(), onClose: vi.fn() });

describe("TransfersDock", () => {
  it("shows each state's ending, the active count and Clear finished", () => {
    const xfers = [row("a", "running", 1, 4), row("b", "running"), row("c", "done", 9, 9), row("d", "failed")];
    const { container } = render(<TransfersDock xfers={xfers} running={2} min={false} {...actions()} />);
    expect(screen.getByText("2 active")).toBeTruthy();
    expect([...container.querySelectorAll(".xfer-end")].map((end) => end.textContent)).toEqual(["25%", "…", "✓", "Failed"]);
    expect(container.querySelector(".xfer.failed")?.textContent).not.toContain("network");
    expect(container.querySelectorAll(".xfer-bar")).toHaveLength(2);
    expect(container.querySelector(".xfer-bar.indeterminate")).toBeTruthy();
    expect(screen.getByTitle("Remove finished transfers (keeps active ones)").textContent).toBe("Clear finished");
  });

  it("with only running rows there is nothing to clear; with none it reads Done and No transfers.", () => {
    const { rerender } = render(<TransfersDock xfers={[row("a", "running")]} running={1} min={false} {...actions()} />);
    expect(screen.queryByText("Clear finished")).toBeNull();
    rerender(<TransfersDock xfers={[]} running={0} min={false} {...actions()} />);
    expect(screen.getByText("Done")).toBeTruthy();
    expect(screen.getByText("No transfers.")).toBeTruthy();
  });

  // A sync pass downloads one file after another: between two rows the dock must not read Done
  // while the Sync card still counts files.
  // Its files come and go as rows: the line stays the pass's, with a row running or not.
  it("while a pass runs it says that work steadily, never Done nor a count of its rows", () => {
    const { rerender } = render(<TransfersDock xfers={[row("a", "done")]} running={0} activity="Downloading 193 of 395…" min={false} {...actions()} />);
    expect(document.querySelector(".dock-status")!.textContent).toBe("Downloading 193 of 395…");
    rerender(<TransfersDock xfers={[row("a", "running")]} running={1} activity="Downloading 193 of 395…" min={false} {...actions()} />);
    expect(document.querySelector(".dock-status")!.textContent).toBe("Downloading 193 of 395…");
    rerender(<TransfersDock xfers={[row("a", "running")]} running={1} activity={null} min={false} {...actions()} />);
    expect(document.querySelector(".dock-status")!.textContent).toBe("1 active");
  });

  it("minimised it hides the body and offers Expand", () => {
    const handlers = actions();
    render(<TransfersDock xfers={[row("a", "done")]} running={0} min {...handlers} />);
    expect(screen.queryByText("a.bin")).toBeNull();
    fireEvent.click(screen.getByTitle("Expand"));
    fireEvent.click(screen.getByTitle("Close"));
    expect(handlers.onToggle).toHaveBeenCalledTimes(1);
    expect(handlers.onClose).toHaveBeenCalledTimes(1);
  });

  it("draws only the rows in view of ten thousand, and follows the scroll", () => {
    const xfers = Array.from({ length: 10_000 }, (_, i) => row(`f${i}`, "running", i, 10_000));
    const { container } = render(<TransfersDock xfers={xfers} running={10_000} min={false} {...actions()} />);
    const drawn = () => [...container.querySelectorAll(".xfer-name")].map((name) => name.textContent);
    expect(drawn().length).toBeLessThan(20);
    expect(drawn()[0]).toBe("f0.bin");
    expect((container.querySelector(".dock-rows") as HTMLElement).style.height).toBe(`${10_000 * ROW_PX}px`);
    const body = container.querySelector(".dock-body") as HTMLElement;
    body.scrollTop = 5_000 * ROW_PX;
    fireEvent.scroll(body);
    expect(drawn()).toContain("f5000.bin");
    expect(drawn()).toContain(`f${5_000 + Math.floor(BODY_MAX_PX / ROW_PX) - 1}.bin`);
    expect(drawn()).not.toContain("f0.bin");
  });
});

describe("the dock's corner", () => {
  it.each([
    [{ shown: false, closed: false, running: 0 }, null, null],
    [{ shown: true, closed: false, running: 0 }, null, "dock"],
    [{ shown: true, closed: true, running: 2 }, null, " Transfers · 2 active"],
    [{ shown: true, closed: true, running: 0 }, null, " Transfers · done"],
    [{ shown: true, closed: true, running: 0 }, "Downloading 3 of 9…", " Transfers · Downloading 3 of 9…"],
    [{ shown: true, closed: true, running: 1 }, "Downloading 3 of 9…", " Transfers · Downloading 3 of 9…"],
  ])("%j with activity %s draws %s", (flags, activity, expected) => {
    const onReopen = vi.fn();
    const { container } = render(<TransfersCorner state={{ ...INITIAL_TRANSFERS, ...flags }} xfers={[]} activity={activity} {...actions()} onReopen={onReopen} />);
    if (expected === null) expect(container.innerHTML).toBe("");
    else if (expected === "dock") expect(container.querySelector(".dock")).toBeTruthy();
    else {
      const pill = container.querySelector("button.dock-reopen") as HTMLElement;
      expect(pill.textContent).toBe(expected);
      fireEvent.click(pill);
      expect(onReopen).toHaveBeenCalledTimes(1);
    }
  });
});
