import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OtpInput } from "./OtpInput";
import { otp_arrow, otp_backspace, otp_pasted, otp_typed } from "./otp";

afterEach(cleanup);

describe("code rules", () => {
  it.each([
    ["a digit into the next empty box", "12", 2, "3", { code: "123", focus: 3 }],
    ["a digit into box 5 of a 2-digit code lands at position 3", "12", 4, "7", { code: "127", focus: 5 }],
    ["a digit over an existing one replaces it", "1234", 1, "9", { code: "1934", focus: 2 }],
    ["several digits at once fill onwards", "1", 1, "23", { code: "123", focus: 3 }],
    ["the code is cut to six", "12345", 5, "67", { code: "123456", focus: 5 }],
    ["letters around a digit are dropped", "", 0, "a5", { code: "5", focus: 1 }],
    ["no digit is ignored", "12", 2, "x", null],
  ])("typing: %s", (_, value, box, received, want) => {
    expect(otp_typed(value, box, received)).toEqual(want);
  });

  it.each([
    ["on a digit removes it and what follows; focus stays", "1234", 3, { code: "123", focus: 3 }],
    ["then on the now empty box removes the previous digit and moves back", "123", 3, { code: "12", focus: 2 }],
    ["on a middle digit cuts the rest", "123456", 1, { code: "1", focus: 1 }],
    ["on the empty first box does nothing", "", 0, null],
  ])("Backspace %s", (_, value, box, want) => {
    expect(otp_backspace(value, box)).toEqual(want);
  });

  it.each([
    ["12-34 56x", { code: "123456", focus: 5 }],
    ["code: 98 7", { code: "987", focus: 3 }],
    ["1234567890", { code: "123456", focus: 5 }],
    ["none", null],
  ])("paste %s", (text, want) => {
    expect(otp_pasted(text)).toEqual(want);
  });

  it.each([
    [0, "ArrowLeft", 0],
    [3, "ArrowLeft", 2],
    [5, "ArrowRight", 5],
    [2, "ArrowRight", 3],
    [2, "Home", null],
  ])("box %i, %s goes to %s", (box, key, want) => {
    expect(otp_arrow(box, key)).toBe(want);
  });
});

function Harness({ onComplete }: { onComplete: (code: string) => void }) {
  const [code, setCode] = useState("");
  return <OtpInput value={code} onChange={setCode} onComplete={onComplete} />;
}

const boxes = () => screen.getAllByRole("textbox") as HTMLInputElement[];
const code_of = () => boxes().map((box) => box.value).join("");

describe("OtpInput", () => {
  it("focuses the first box, completes by typing, and moves focus with the digits", () => {
    const complete = vi.fn();
    render(<Harness onComplete={complete} />);
    expect(document.activeElement).toBe(boxes()[0]);
    for (const digit of "12345") fireEvent.input(document.activeElement!, { target: { value: digit } });
    expect(code_of()).toBe("12345");
    expect(document.activeElement).toBe(boxes()[5]);
    expect(complete).not.toHaveBeenCalled();
    fireEvent.input(boxes()[5]!, { target: { value: "6" } });
    expect(complete).toHaveBeenCalledWith("123456");
  });

  it("Backspace and arrows move as the rules say", () => {
    render(<Harness onComplete={vi.fn()} />);
    for (const digit of "1234") fireEvent.input(document.activeElement!, { target: { value: digit } });
    boxes()[3]!.focus();
    fireEvent.keyDown(boxes()[3]!, { key: "Backspace" });
    expect([code_of(), document.activeElement]).toEqual(["123", boxes()[3]]);
    fireEvent.keyDown(boxes()[3]!, { key: "Backspace" });
    expect([code_of(), document.activeElement]).toEqual(["12", boxes()[2]]);
    fireEvent.keyDown(boxes()[2]!, { key: "ArrowLeft" });
    expect(document.activeElement).toBe(boxes()[1]);
  });

  it("a paste anywhere fills the digits and completes", () => {
    const complete = vi.fn();
    render(<Harness onComplete={complete} />);
    fireEvent.paste(boxes()[3]!, { clipboardData: { getData: () => "12-34 56x" } });
    expect(code_of()).toBe("123456");
    expect(complete).toHaveBeenCalledWith("123456");
    expect(document.activeElement).toBe(boxes()[5]);
  });
});
