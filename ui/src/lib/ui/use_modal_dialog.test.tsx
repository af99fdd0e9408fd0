import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useEffect, useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { use_modal_dialog } from "./use_modal_dialog";

afterEach(cleanup);

// jsdom lays nothing out; every element counts as shown.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "offsetParent", "get").mockReturnValue(document.body);
});

function Dialog({ label, onClose, closable, children }: { label: string; onClose: () => void; closable?: boolean; children?: React.ReactNode }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label, onClose, closable });
  return (
    <div className="overlay" data-testid={`${label}-backdrop`} {...backdropProps}>
      <div className="modal" {...dialogProps}>
        {children ?? (
          <>
            <button>{label} first</button>
            <button>{label} last</button>
          </>
        )}
      </div>
    </div>
  );
}

function Page({ closable = true, onClose = () => undefined }: { closable?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  const close = () => {
    onClose();
    setOpen(false);
  };
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      {open && (
        <Dialog label="Settings" onClose={close} closable={closable}>
          <button>Settings first</button>
          <button onClick={() => setInner(true)}>Settings last</button>
          {inner && <Dialog label="Confirm" onClose={() => setInner(false)} />}
        </Dialog>
      )}
    </>
  );
}

const key = (name: string, shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: name, shiftKey: shift });

describe("use_modal_dialog", () => {
  it("gives the dialog its role and label, focuses inside, and gives focus back on close", () => {
    render(<Page />);
    const opener = screen.getByText("open");
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Settings" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.tabIndex).toBe(-1);
    expect(document.activeElement).toBe(screen.getByText("Settings first"));
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  // Children's effects run before the dialog's own, so a field that takes focus on mount
  // (autoFocus, or a focus call in its effect) has moved focus before the hook's effect runs.
  function NameField({ how }: { how: "autoFocus" | "effect" }) {
    const field = useRef<HTMLInputElement>(null);
    useEffect(() => {
      if (how === "effect") field.current?.focus();
    }, [how]);
    return <input aria-label="name" ref={field} autoFocus={how === "autoFocus"} />;
  }

  function FieldDialog({ how, onClose }: { how: "autoFocus" | "effect"; onClose: () => void }) {
    const { backdropProps, dialogProps } = use_modal_dialog({ label: "Name", onClose });
    return (
      <div className="overlay" {...backdropProps}>
        <div className="modal" {...dialogProps}>
          <button>Cancel</button>
          <NameField how={how} />
        </div>
      </div>
    );
  }

  function FieldPage({ how }: { how: "autoFocus" | "effect" }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>rename</button>
        {open && <FieldDialog how={how} onClose={() => setOpen(false)} />}
      </>
    );
  }

  it.each(["autoFocus", "effect"] as const)("a dialog that focuses its field by %s gives focus back to the opener", (how) => {
    render(<FieldPage how={how} />);
    const opener = screen.getByText("rename");
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("name"));
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  // The opener is drawn anew while the dialog is open: its row's key changed, or its label did
  // (a Share button that becomes "Shared: manage link" once the dialog made a link).
  function RedrawPage({ relabel }: { relabel: boolean }) {
    const [open, setOpen] = useState(false);
    const [round, setRound] = useState(0);
    const label = relabel && round > 0 ? "Shared" : "Share";
    return (
      <>
        <button>before</button>
        <div key={round}>
          <button key={label} onClick={() => setOpen(true)}>
            {label}
          </button>
        </div>
        <button>after</button>
        {open && (
          <Dialog label="Link" onClose={() => setOpen(false)}>
            <button onClick={() => setRound((n) => n + 1)}>Make link</button>
          </Dialog>
        )}
      </>
    );
  }

  it.each([false, true])("focus goes back to the opener drawn anew while the dialog was open (label changed: %s)", (relabel) => {
    render(<RedrawPage relabel={relabel} />);
    screen.getByText("Share").focus();
    fireEvent.click(screen.getByText("Share"));
    fireEvent.click(screen.getByText("Make link"));
    key("Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(screen.getByText(relabel ? "Shared" : "Share"));
  });

  it("focuses the box itself when nothing inside can take focus, and swallows Tab", () => {
    render(<Dialog label="Busy" onClose={() => undefined} children={<p>working…</p>} />);
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(dialog);
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    act(() => void dialog.dispatchEvent(tab));
    expect(tab.defaultPrevented).toBe(true);
  });

  it("Tab wraps from last to first and Shift+Tab from first to last", () => {
    render(<Dialog label="D" onClose={() => undefined} />);
    const [first, last] = [screen.getByText("D first"), screen.getByText("D last")];
    key("Tab", true);
    expect(document.activeElement).toBe(last);
    key("Tab");
    expect(document.activeElement).toBe(first);
  });

  it("focus outside is brought back in by Tab", () => {
    render(
      <>
        <button>outside</button>
        <Dialog label="D" onClose={() => undefined} />
      </>,
    );
    screen.getByText("outside").focus();
    key("Tab", true);
    expect(document.activeElement).toBe(screen.getByText("D last"));
  });

  it.each([
    { closable: true, closes: true },
    { closable: false, closes: false },
  ])("closable $closable: Escape and a backdrop press close only when closable", ({ closable, closes }) => {
    const onClose = vi.fn();
    render(<Dialog label="D" onClose={onClose} closable={closable} />);
    fireEvent.mouseDown(screen.getByText("D first"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId("D-backdrop"));
    key("Escape");
    expect(onClose).toHaveBeenCalledTimes(closes ? 2 : 0);
  });

  it("the latest onClose is the one called", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Dialog label="D" onClose={first} />);
    rerender(<Dialog label="D" onClose={second} />);
    key("Escape");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it("with two dialogs stacked, Escape closes only the top one", () => {
    const outer_closed = vi.fn();
    render(<Page onClose={outer_closed} />);
    fireEvent.click(screen.getByText("open"));
    const opener = screen.getByText("Settings last");
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByText("Confirm first"));
    key("Escape");
    expect(screen.queryByRole("dialog", { name: "Confirm" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
    expect(outer_closed).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
    key("Escape");
    expect(outer_closed).toHaveBeenCalledTimes(1);
  });
});
