import { Fragment } from "react";
import { cn } from "../ui/cn";
import { parseNotes, type Inline } from "./notes";

function Spans({ spans }: { spans: Inline[] }) {
  return (
    <>
      {spans.map((span, i) => {
        if (span.kind === "bold") {
          return (
            <strong key={i} className="font-medium text-foreground">
              {span.text}
            </strong>
          );
        }
        if (span.kind === "italic") {
          return (
            <em key={i} className="italic">
              {span.text}
            </em>
          );
        }
        return <Fragment key={i}>{span.text}</Fragment>;
      })}
    </>
  );
}

/** Release notes in their Markdown subset, built as elements (the text is never parsed as HTML). */
export function ReleaseNotes({ text, className }: { text: string; className?: string }) {
  const blocks = parseNotes(text);
  return (
    <div className={cn("space-y-3 text-sm text-muted-foreground", className)}>
      {blocks.map((block, i) =>
        block.kind === "list" ? (
          <ul key={i} className="list-disc space-y-1 pl-5">
            {block.items.map((item, j) => (
              <li key={j}>
                <Spans spans={item} />
              </li>
            ))}
          </ul>
        ) : (
          <p key={i} className="leading-relaxed">
            <Spans spans={block.content} />
          </p>
        ),
      )}
    </div>
  );
}
