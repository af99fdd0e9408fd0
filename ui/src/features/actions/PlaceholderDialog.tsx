// Sharing, people, file requests and signatures have screens of their own that are not here yet;
// their entries open this box so the menus already lead somewhere honest.
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";

export function PlaceholderDialog({ title, name, onClose }: { title: string; name: string; onClose: () => void }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: title, onClose });
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>{title}</h2>
        <p className="sub">{name}</p>
        <p>This is not available in this version yet.</p>
        <div className="modal-actions">
          <button className="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
