import { render } from "@testing-library/react";
import { expect, it } from "vitest";
import { ICON_NAMES, Icon } from "./icons";

it("has the 27 icons, each a stroked drawing on the 24 grid", () => {
  expect(ICON_NAMES).toHaveLength(27);
  const { container } = render(
    <>
      {ICON_NAMES.map((name) => (
        <Icon key={name} name={name} />
      ))}
    </>,
  );
  const drawn = Array.from(container.querySelectorAll("svg"));
  expect(drawn).toHaveLength(27);
  for (const svg of drawn) {
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("stroke")).toBe("currentColor");
    expect(svg.getAttribute("fill")).toBe("none");
    expect(svg.children.length).toBeGreaterThan(0);
  }
});
