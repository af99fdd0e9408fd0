import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  failed: boolean;
  // A new key mounts a fresh AppShell, which runs its whole start-up again.
  attempt: number;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error("render error", error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return <div key={this.state.attempt} className="app-root">{this.props.children}</div>;
    return (
      <div className="app">
        <header className="titlebar" data-lumen-drag-region>
          <span className="brand" data-lumen-drag-region>
            Lumenhold Drive
          </span>
        </header>
        <div className="empty error-screen">
          <p>Something went wrong on this screen.</p>
          <p className="hint">Try again, and reopen Lumenhold if it keeps happening.</p>
          <button className="btn" onClick={() => this.setState((state) => ({ failed: false, attempt: state.attempt + 1 }))}>
            Try again
          </button>
        </div>
      </div>
    );
  }
}
