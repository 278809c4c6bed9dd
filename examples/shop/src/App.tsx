'use client';
import { Button } from './components/Button';
import Card from './components/Card';
import { Header } from './components/Header';
import { formatPrice } from './lib/format';

// The demo has no checkout: the error it throws shows where source maps lead.
function checkout(): never {
  throw new Error('Checkout is not available in this demo');
}

const products = [
  { id: 1, name: 'Lamp', price: 4200 },
  { id: 2, name: 'Chair', price: 12900 },
];

export default function App() {
  const layout = 'layout';
  return (
    <div className={layout}>
      <Header links={[{ href: '/', label: 'Home' }, { href: '/cart', label: 'Cart' }]} />
      <main className="grid">
        {products.map((p) => (
          <Card key={p.id} title={p.name}>
            <p className="price">{formatPrice(p.price)}</p>
            <Button>Add to cart</Button>
          </Card>
        ))}
      </main>
      <footer className="footer">
        <Button variant="ghost" onClick={checkout}>Checkout</Button>
      </footer>
    </div>
  );
}

App.quarn = `
  .layout { max-width: 960px; margin: 0 auto; }
  .grid { display: grid; gap: $space.4; grid-template-columns: 1fr; }
  .price { font-variant-numeric: tabular-nums; }
  .footer { display: flex; justify-content: flex-end; padding: $space.4 0; }
  @screen sm { .grid { grid-template-columns: repeat(2, 1fr); } }
  @screen lg { .grid { grid-template-columns: repeat(3, 1fr); } }
`;
