// The folder path of My files. A path longer than its bar folds the folders nearest the top into
// "…", whose menu goes to any of them, so the current folder stays whole and in sight.
import { Fragment, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { shown_name } from "../../lib/ui/item_name";
import { ContextMenu } from "./ContextMenu";
import { use_crumb_fit } from "./crumb_fit";

export interface FolderCrumbsProps {
  names: string[];
  onCut: (length: number) => void;
}

function Separator() {
  return (
    <span className="crumb-sep" aria-hidden="true">
      ›
    </span>
  );
}

export function FolderCrumbs({ names, onCut }: FolderCrumbsProps) {
  const nav = useRef<HTMLElement>(null);
  const hidden = use_crumb_fit(nav, names);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const last = names.length;
  const folded = names.slice(0, hidden).map((name, index) => ({ label: shown_name(name), onClick: () => onCut(index + 1) }));
  return (
    // With every folder on the way folded, the current folder's name is cut when it must be.
    <nav className={last > 0 && hidden === last - 1 ? "crumbs all-folded" : "crumbs"} aria-label="Folder path" ref={nav}>
      <button className={last === 0 ? "crumb current" : "crumb"} aria-current={last === 0 ? "page" : undefined} onClick={() => onCut(0)}>
        My files
      </button>
      {hidden > 0 && (
        <>
          <Separator />
          <button
            className="crumb crumb-more"
            aria-label="Folders on the way here"
            title="Folders on the way here"
            aria-haspopup="menu"
            onClick={(event) => {
              event.stopPropagation();
              const box = event.currentTarget.getBoundingClientRect();
              setMenu({ x: box.left, y: box.bottom + 4 });
            }}
          >
            …
          </button>
        </>
      )}
      {names.map((name, index) =>
        index < hidden ? null : (
          <Fragment key={index}>
            <Separator />
            <button
              className={index === last - 1 ? "crumb folder current" : "crumb folder"}
              aria-current={index === last - 1 ? "page" : undefined}
              title={shown_name(name)}
              onClick={() => onCut(index + 1)}
            >
              {shown_name(name)}
            </button>
          </Fragment>
        ),
      )}
      {/* Outside the bar, which clips what overflows it. */}
      {menu && createPortal(<ContextMenu x={menu.x} y={menu.y} items={folded} onClose={() => setMenu(null)} />, document.body)}
    </nav>
  );
}
