// How a screen or dialog shows a short message: the App shell turns the text into a toast.
// Calling it never fails and never waits.
export type OnNotice = (text: string) => void;
