import { Style } from '@quarnjs/client';

const cardClass = 'card';
const titleClass = 'title';

// CSS carried by Style elements: one scoped, one global.
export default function Card({ title, children }) {
  return (
    <section className={cardClass}>
      <Style>{`
        .card { border: 1px solid $colors.border; padding: $space.4; }
        .title { margin: 0 0 $space.2; font-size: 1.25rem; }
      `}</Style>
      <Style global>{`
        :root { --card-shadow: 0 1px 2px rgb(0 0 0 / 0.1); }
      `}</Style>
      <h2 className={titleClass}>{title}</h2>
      {children}
    </section>
  );
}
