import { Fragment, type ReactNode } from "react";

/**
 * A translated text in which `backticked` spans are identifiers: those spans
 * are shown as code, the rest as plain text. An unpaired backtick stays as it is.
 */
export function codeText(text: string): ReactNode[] {
  const parts = text.split("`");
  if (parts.length % 2 === 0) return [text];
  return parts.map((part, i) =>
    i % 2 === 1 ? (
      <code key={i} className="rounded bg-muted px-1 font-mono text-[0.95em]">
        {part}
      </code>
    ) : (
      <Fragment key={i}>{part}</Fragment>
    ),
  );
}
